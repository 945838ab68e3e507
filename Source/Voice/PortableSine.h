#pragma once

#include <cmath>

// glibc chooses its sin by the CPU (with FMA or without), and the two differ in their last bit now
// and then: enough to change a filter's taps, and so a rendered sound, between machines. This uses
// only + - * / and fmod, which every IEEE machine rounds alike.
inline double portableSine (double x)
{
    constexpr double pi = 3.14159265358979323846;
    auto r = std::fmod (x, 2.0 * pi);
    if (r > pi)
        r -= 2.0 * pi;
    else if (r < -pi)
        r += 2.0 * pi;
    if (r > pi / 2.0)
        r = pi - r;
    else if (r < -pi / 2.0)
        r = -pi - r;

    // The series to x^23 / 23!, well inside a double's precision on [-pi/2, pi/2].
    const auto square = r * r;
    auto term = r, sum = r;
    for (int n = 3; n <= 23; n += 2)
    {
        term *= -square / double ((n - 1) * n);
        sum += term;
    }
    return sum;
}
