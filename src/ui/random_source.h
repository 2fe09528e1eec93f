#pragma once
// Uniform random numbers for the meters' jitter and noise. A fixed seed makes
// a run of the motion models repeatable, which is what the tests rely on.
#include <cstdint>
#include <random>

class RandomSource {
public:
    RandomSource() : engine_(std::random_device{}()) {}
    explicit RandomSource(std::uint64_t seed) : engine_(seed) {}

    // A fresh draw in [lo, hi).
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(engine_); }

private:
    std::mt19937_64 engine_;
};
