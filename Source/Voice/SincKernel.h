#pragma once

#include <array>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The band-limited read's interpolation kernel: a Kaiser-windowed sinc of 16 taps, kept as a table
// of phases and interpolated linearly between them. It is made for signals that hold nothing above
// a quarter of their rate (the octave levels are kept at twice the rate their content needs): the
// pass band reaches a quarter of the rate and the images, from three quarters on, lie more than
// 100 dB down, so a short kernel is enough.
class SincKernel
{
public:
    static constexpr int taps = 16;
    // The first tap reads this many samples before the position's whole part.
    static constexpr int tapsBefore = taps / 2 - 1;
    static constexpr int phases = 512;

    // any thread. The one table, made at its first use: make it off the audio thread first.
    static const SincKernel& shared();

    // audio thread. The value between samples[0] and samples[1] at the fraction given (0 to 1);
    // samples[-tapsBefore] to samples[taps - tapsBefore - 1] are read.
    float read (const float* samples, double fraction) const noexcept
    {
        const double scaled = fraction * phases;
        const int phase = (int) scaled;
        const float between = (float) (scaled - phase);
        const float* row = table[(std::size_t) phase].data();
        const float* slope = slopes[(std::size_t) phase].data();
        const float* first = samples - tapsBefore;

#if defined(__SSE2__)
        // Four taps at a time: the compiler does not reorder a float sum by itself.
        const __m128 towardNext = _mm_set1_ps (between);
        __m128 sum = _mm_setzero_ps();

        for (int tap = 0; tap < taps; tap += 4)
        {
            const __m128 weight = _mm_add_ps (_mm_loadu_ps (row + tap), _mm_mul_ps (towardNext, _mm_loadu_ps (slope + tap)));
            sum = _mm_add_ps (sum, _mm_mul_ps (_mm_loadu_ps (first + tap), weight));
        }

        sum = _mm_add_ps (sum, _mm_movehl_ps (sum, sum));
        sum = _mm_add_ss (sum, _mm_shuffle_ps (sum, sum, 1));
        return _mm_cvtss_f32 (sum);
#else
        float sums[4] = {};

        for (int tap = 0; tap < taps; tap += 4)
            for (int lane = 0; lane < 4; ++lane)
                sums[lane] += first[tap + lane] * (row[tap + lane] + between * slope[tap + lane]);

        return (sums[0] + sums[2]) + (sums[1] + sums[3]);
#endif
    }

private:
    SincKernel();

    // One row of taps for every phase, and one past the last, for the interpolation between rows;
    // each row's slope toward the next.
    std::array<std::array<float, taps>, phases + 1> table;
    std::array<std::array<float, taps>, phases + 1> slopes;
};
