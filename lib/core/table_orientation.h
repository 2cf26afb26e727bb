// Temperature-table words and the orientation rule: pixel i of the image goes to position i of a
// table, or to pixelCount - 1 - i when the handle is upside down (a rotation by 180 degrees).
#ifndef KORVAN_CORE_TABLE_ORIENTATION_H
#define KORVAN_CORE_TABLE_ORIENTATION_H

#include <bit>
#include <cstddef>
#include <cstdint>

// Table words are little-endian and frame words big-endian; the per-pixel loops read both as
// native words, which holds on the little-endian hosts the kit runs on.
static_assert(std::endian::native == std::endian::little, "the decode loops assume a little-endian host");

namespace korvan {

// A 16-bit word at any byte address: frames and tables handed in by callers need not be aligned.
typedef uint16_t UnalignedWord __attribute__((aligned(1), may_alias));

inline uint16_t SwapBytes(uint16_t word)
{
    return static_cast<uint16_t>((word >> 8) | (word << 8));
}

// Big-endian frame words and little-endian table words seen as arrays of native words.
inline const UnalignedWord* Words(const unsigned char* bytes)
{
    return reinterpret_cast<const UnalignedWord*>(bytes);
}

inline UnalignedWord* Words(unsigned char* bytes)
{
    return reinterpret_cast<UnalignedWord*>(bytes);
}

inline uint16_t LoadLittleEndian16(const unsigned char* p)
{
    return *Words(p);
}

inline void StoreLittleEndian16(unsigned char* p, uint16_t word)
{
    *Words(p) = word;
}

inline unsigned OrientedIndex(unsigned i, unsigned pixelCount, bool upsideDown)
{
    return upsideDown ? pixelCount - 1 - i : i;
}

// Calls body(i, position) for every pixel i with its position under the orientation rule. The
// orientation is decided once, outside the loop, so each loop stays a straight pass that the
// compiler can vectorise.
template <typename Body>
inline void ForEachOriented(size_t pixelCount, bool upsideDown, Body&& body)
{
    if (upsideDown) {
        for (size_t i = 0; i < pixelCount; ++i)
            body(i, pixelCount - 1 - i);
    } else {
        for (size_t i = 0; i < pixelCount; ++i)
            body(i, i);
    }
}

// Writes big-endian image words as little-endian words in the orientation rule (the raw counts
// of output mode 0, and the type B table without window correction).
inline void CopyImageWordsOriented(const unsigned char* __restrict image, unsigned char* __restrict out,
                                   size_t pixelCount, bool upsideDown)
{
    const UnalignedWord* in = Words(image);
    UnalignedWord* table = Words(out);
    ForEachOriented(pixelCount, upsideDown, [&](size_t i, size_t position) { table[position] = SwapBytes(in[i]); });
}

// CopyImageWordsOriented with the widest instructions the processor has: the same words.
void CopyImageWords(const unsigned char* image, unsigned char* out, size_t pixelCount, bool upsideDown);

// The same with Advanced SIMD on 64-bit ARM (the plain loop elsewhere).
void CopyImageWordsNeon(const unsigned char* image, unsigned char* out, size_t pixelCount, bool upsideDown);

} // namespace korvan

#endif // KORVAN_CORE_TABLE_ORIENTATION_H
