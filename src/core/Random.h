#pragma once
// One injectable source for every random choice (ids, delays, canned lines).
#include <cstdint>
#include <random>

namespace orvalis {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // Uniform in [0, 1).
    virtual double fraction() = 0;
};

class SystemRandom final : public RandomSource {
public:
    double fraction() override;
};

class SeededRandom final : public RandomSource {
public:
    explicit SeededRandom(std::uint64_t seed) : m_engine(seed) {}
    double fraction() override { return std::uniform_real_distribution<double>(0.0, 1.0)(m_engine); }

private:
    std::mt19937_64 m_engine;
};

} // namespace orvalis
