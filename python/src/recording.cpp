// korvan.open_recording() and korvan.Recording: a recording read frame by frame, indexed, sliced and
// sought, through a passive playback handle (no player thread).
#include "source.h"

#include <pybind11/stl.h>

#include <cmath>
#include <limits>
#include <optional>

namespace py = pybind11;

namespace korvan::python {

namespace {

// Recording stamps are milliseconds, so this constant converts them to seconds.
constexpr double kMsPerSecond = 1000.0;

// Every record's stamp, read once through a playback handle of its own.
struct RecordIndex {
    // Offsets are kept as raw stamps, not relative to head_, and numbers are the recording's own
    // frame numbers. Entry i of both vectors belongs to record i.
    std::vector<uint64_t> timeOffsets; // ms, as stored
    std::vector<uint32_t> numbers;
};

// The scan opens a handle of its own, so indexing never moves the read position of the recording's
// main handle. It reads every record into one scratch buffer and stores each record's stamp and
// number. It stops at the end flag or at the first read whose status is not OK.
RecordIndex ScanRecords(const std::string& path, size_t frameBytes)
{
    RecordIndex index;
    _KrDev* handle = nullptr;
    Check(KrLib_FileReadPassiveSetup(&handle, path.c_str()), "opening the recording to index it");
    std::vector<uint8_t> frame(frameBytes);
    unsigned int status = KrLib_CaptureStart(handle);
    while (status == KR_STATUS_OK) {
        status = KrLib_FileReadPassiveNext(handle, frame.data(), static_cast<unsigned int>(frame.size()));
        // A read that sets the end flag adds no entry, so the index holds only records actually
        // read.
        if (status != KR_STATUS_OK || KrLib_GetFileReadEOF(handle))
            break;
        index.timeOffsets.push_back(KrLib_GetFileCurrentTimeOffset(handle));
        index.numbers.push_back(KrLib_GetFileCurrentFrameNumber(handle));
    }
    // The handle is released before Check reports a failed start or read, so a failure does not
    // keep the file open.
    KrLib_Release(handle);
    Check(status, "indexing the recording");
    return index;
}

} // namespace

class Recording : public Source {
public:
    Recording(_KrDev* handle, std::string path) : Source(handle), path_(std::move(path))
    {
        // head_ is the stamp of the recording's start. Every offset, time and duration below
        // subtracts it, so the first record reads as 0 s when its stamp equals head_.
        head_ = KrLib_GetFileHeadTimeOffset(handle);
    }

    const std::string& path() const { return path_; }

    // The next frame, or None at the end.
    std::shared_ptr<Frame> Read()
    {
        // A fresh buffer is made for each frame because it is moved into the Frame.
        std::vector<uint8_t> bytes(device_->frameBytes());
        FrameTime time;
        DateTime recorded{};
        const bool atEnd = device_->Call([&](_KrDev* h) {
            // The read is checked before the end flag, so a failed read raises rather than ending
            // the sequence.
            Check(KrLib_FileReadPassiveNext(h, bytes.data(), static_cast<unsigned int>(bytes.size())), "reading a frame", h);
            if (KrLib_GetFileReadEOF(h))
                return true;
            time.number = KrLib_GetFileCurrentFrameNumber(h);
            // For example, head_ 1000 and a current stamp of 3500 give 2.5 s.
            time.offsetSeconds = static_cast<double>(KrLib_GetFileCurrentTimeOffset(h) - head_) / kMsPerSecond;
            KrLib_GetFileCurrentDateTime(h, &recorded);
            return false;
        });
        if (atEnd)
            return nullptr;
        // recorded is set only once a frame was read, so every recording frame carries its
        // wall-clock time.
        time.recorded = recorded;
        return std::make_shared<Frame>(device_, std::move(bytes), time);
    }

    std::shared_ptr<Frame> Next()
    {
        std::shared_ptr<Frame> frame = Read();
        // Python's iterator protocol ends on StopIteration, so the last read's None ends a for
        // loop.
        if (!frame)
            throw py::stop_iteration();
        return frame;
    }

    size_t Length()
    {
        return device_->Call([](_KrDev* h) { return KrLib_GetFileFrames(h); });
    }

    // Positions the recording so that the next read gives the frame at or before `seconds` from its start.
    void Seek(double seconds)
    {
        // Written as !(seconds >= 0) so that NaN, which fails every comparison, is refused along
        // with negative times.
        if (!(seconds >= 0))
            throw StatusError{KR_STATUS_INVALID_VALUE, "seek needs a time of 0 seconds or more"};
        // Beyond what a stamp can hold (inf among them) is past the end as well. The library takes
        // stamps from 2^63 on for times before the start, so the furthest stamp asked for is below.
        const double ms = std::round(seconds * kMsPerSecond);
        constexpr uint64_t kLastStamp = std::numeric_limits<int64_t>::max();
        // Anything at or above 9.0e18 ms, inf included, becomes kLastStamp. Below that bound the
        // cast to uint64_t is in range. For example, 2.5 s gives 2500.
        const uint64_t offset = ms < 9.0e18 ? static_cast<uint64_t>(ms) : kLastStamp;
        // The sum is clamped when head_ + offset would pass kLastStamp, so it never wraps. For
        // example, head_ 1000 and 2.5 s give stamp 3500.
        SeekStamp(offset > kLastStamp - head_ ? kLastStamp : head_ + offset);
    }

    // The frame of index i (0 is the first record); the next read gives the one after it.
    std::shared_ptr<Frame> At(py::ssize_t i)
    {
        // The first index access scans the whole file. Later calls reuse the cached result.
        const RecordIndex& index = Index();
        const auto count = static_cast<py::ssize_t>(index.timeOffsets.size());
        // Negative indices count from the end. With 50 records, -1 becomes 49.
        if (i < 0)
            i += count;
        if (i < 0 || i >= count)
            throw py::index_error("recording index out of range");
        const auto& t = index.timeOffsets;
        // A seek lands on the last record at or before its time: aim at the record before the first
        // of those that share frame i's stamp, then read forward.
        py::ssize_t first = i;
        // The walk back stops at the first record that shares frame i's stamp.
        while (first > 0 && t[first - 1] == t[i])
            --first;
        // Take stamps [0, 40, 40, 80] and i = 2. Then first = 1, and the seek to t[0] = 0 makes
        // record 0 the next read. Skip(2) reads records 0 and 1, so Read gives record 2.
        if (first == 0)
            SeekStamp(head_);
        else
            SeekStamp(t[first - 1]);
        Skip(first == 0 ? i : i - first + 1);
        std::shared_ptr<Frame> frame = Read();
        // Comparing frame numbers confirms that the seek-and-skip reached the indexed record.
        if (frame && frame->number() == index.numbers[i])
            return frame;
        // Stamps out of order: count records from the start instead.
        SeekStamp(head_);
        Skip(i);
        frame = Read();
        // A read past the end here means the file held fewer records than the index. That is
        // reported as an index error.
        if (!frame)
            throw py::index_error("recording index out of range");
        return frame;
    }

    py::list Slice(const py::slice& slice)
    {
        size_t start = 0, stop = 0, step = 0, length = 0;
        // compute clamps the slice to the record count. A false return means Python already has an
        // error set, which is then raised.
        if (!slice.compute(Index().timeOffsets.size(), &start, &stop, &step, &length))
            throw py::error_already_set();
        py::list frames;
        for (size_t k = 0; k < length; ++k) {
            // Consecutive frames follow by reading on; anything else seeks.
            std::shared_ptr<Frame> frame = (k > 0 && step == 1) ? Read() : At(static_cast<py::ssize_t>(start + k * step));
            frames.append(frame);
        }
        return frames;
    }

    // Seconds from the start of every frame, in record order.
    py::array_t<double> Times()
    {
        const RecordIndex& index = Index();
        // The array has one entry per indexed record. Each entry is its stamp minus head_, in
        // seconds.
        py::array_t<double> out(static_cast<py::ssize_t>(index.timeOffsets.size()));
        double* seconds = out.mutable_data();
        for (size_t i = 0; i < index.timeOffsets.size(); ++i)
            seconds[i] = static_cast<double>(index.timeOffsets[i] - head_) / kMsPerSecond;
        return out;
    }

    double Duration()
    {
        // The file's time length is a stamp, so head_ is subtracted to make it relative to the
        // start.
        return device_->Call([&](_KrDev* h) { return static_cast<double>(KrLib_GetFileTimeLength(h) - head_) / kMsPerSecond; });
    }

    py::object StartTime()
    {
        DateTime t{};
        device_->Call([&](_KrDev* h) { KrLib_GetFileHeadDateTime(h, &t); return 0; });
        return DateTimeObject(t);
    }

    void PrescanGain(bool linear, unsigned int step, double start, std::optional<double> end)
    {
        // The negated comparisons also refuse NaN. end may equal start but not precede it.
        if (step < 1 || !(start >= 0) || (end && !(*end >= start)))
            throw StatusError{KR_STATUS_INVALID_VALUE, "prescan_gain needs step >= 1 and 0 <= start <= end"};
        // Seconds become stamps relative to head_. A start of 1.5 gives head_ + 1500.
        const uint64_t from = head_ + static_cast<uint64_t>(std::llround(start * kMsPerSecond));
        // With no end, the largest uint64_t is used, so the scan runs to the last frame.
        const uint64_t to = end ? head_ + static_cast<uint64_t>(std::llround(*end * kMsPerSecond)) : ~0ull;
        device_->Call([&](_KrDev* h) {
            Check(KrLib_FileTimeBasedAGCSetup(h, linear ? 1 : 0, step, from, to), "pre-scanning the gain", h);
            // The gain is turned on only after setup passed its Check, so a failed scan leaves the
            // setting as it was.
            KrLib_SetTimeBasedAGC(h, 1);
            return 0;
        });
    }

private:
    const RecordIndex& Index()
    {
        // The scan runs without the GIL because ScanRecords uses only C++ data and the library.
        // The result is kept in index_ for the object's lifetime.
        if (!index_) {
            py::gil_scoped_release released;
            index_ = ScanRecords(path_, device_->frameBytes());
        }
        return *index_;
    }

    void SeekStamp(uint64_t stamp)
    {
        device_->Call([&](_KrDev* h) {
            const unsigned int status = KrLib_FileReadSeek(h, stamp);
            // END_OF_FILE is not an error here: it leaves the handle past the last record, so Read
            // returns None.
            if (status != KR_STATUS_END_OF_FILE) // past the end: reading gives no more frames
                Check(status, "seeking", h);
            return 0;
        });
    }

    // Reads n frames without decoding them.
    void Skip(py::ssize_t n)
    {
        // One scratch buffer serves every skipped read. Each read is checked, so a short file
        // raises rather than skipping silently.
        std::vector<uint8_t> bytes(device_->frameBytes());
        device_->Call([&](_KrDev* h) {
            for (py::ssize_t k = 0; k < n; ++k)
                Check(KrLib_FileReadPassiveNext(h, bytes.data(), static_cast<unsigned int>(bytes.size())), "reading a frame", h);
            return 0;
        });
    }

    std::string path_;
    uint64_t head_ = 0;
    std::optional<RecordIndex> index_;
};

std::shared_ptr<Recording> OpenRecording(const std::string& path)
{
    _KrDev* handle = nullptr;
    {
        // Opening and starting the handle can take time, so the GIL is released while they run.
        py::gil_scoped_release released;
        Check(KrLib_FileReadPassiveSetup(&handle, path.c_str()), ("opening " + path).c_str());
        const unsigned int status = KrLib_CaptureStart(handle);
        if (status != KR_STATUS_OK) {
            // When starting fails, the handle is released before the status is raised, so no
            // handle is left open.
            KrLib_Release(handle);
            Check(status, ("reading " + path).c_str());
        }
    }
    // The Source base takes the opened handle. head_ is read in the constructor.
    return std::make_shared<Recording>(handle, path);
}

void RegisterRecording(py::module_& module)
{
    module.def("open_recording", &OpenRecording, py::arg("path"),
               "Opens a recording file; korvan.FileFormatError when it is not one. Use it in a with block.");

    // pybind11 tries the __getitem__ overloads in order, so an integer goes to At and a slice
    // object to Slice.
    py::class_<Recording, Source, std::shared_ptr<Recording>>(module, "Recording", R"(An open recording.

A sequence of its frames: len(rec), rec[0] (the first record), rec[-1], rec[10:20] (a list), and an
iterator that reads on from the current position (next(rec), for frame in rec). Frame.number is the
recording's own frame number, Frame.offset the seconds from its start. Indexing and frame times read
every record's stamp once, on first use.)")
        .def("read", &Recording::Read, "The next frame, or None at the end of the recording.")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &Recording::Next)
        .def("__len__", &Recording::Length)
        .def("__getitem__", &Recording::At, py::arg("index"))
        .def("__getitem__", &Recording::Slice, py::arg("slice"))
        .def("seek", &Recording::Seek, py::arg("seconds"),
             "Positions the recording so that the next read gives the frame at or before that many seconds "
             "from its start (past the end: no more frames).")
        .def_property_readonly("times", &Recording::Times, "Seconds from the start of every frame, in order (numpy float64).")
        .def_property_readonly("duration", &Recording::Duration, "Seconds from the first frame to the last.")
        .def_property_readonly("start_time", &Recording::StartTime, "Local time of the first frame (naive datetime).")
        .def_property_readonly("path", [](const Recording& r) { return r.path(); })
        .def("prescan_gain", &Recording::PrescanGain, py::arg("linear") = false, py::arg("step") = 1,
             py::arg("start") = 0.0, py::arg("end") = py::none(),
             R"(Pre-scans the recording (every step-th frame from start to end seconds) for one gain for all its
frames, and turns it on: images then keep their colours through the recording. linear: a linear gain
instead of a histogram.)")
        .def_property(
            "time_based_gain",
            [](Recording& r) { return r.device()->Call([](_KrDev* h) { return KrLib_GetTimeBasedAGC(h) != 0; }); },
            [](Recording& r, bool on) { r.device()->Call([&](_KrDev* h) { KrLib_SetTimeBasedAGC(h, on ? 1 : 0); return 0; }); },
            "Whether images use the pre-scanned gain (prescan_gain() turns it on).");
}

} // namespace korvan::python
