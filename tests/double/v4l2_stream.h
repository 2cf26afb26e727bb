// Streaming state of one camera of the double (Video4Linux2 side); the streaming part fills it in.
#ifndef KORVAN_TESTS_DOUBLE_V4L2_STREAM_H
#define KORVAN_TESTS_DOUBLE_V4L2_STREAM_H

namespace korvan_double {

struct StreamState {};

} // namespace korvan_double

#endif // KORVAN_TESTS_DOUBLE_V4L2_STREAM_H
