/*
 * Evaluates the heat-balance formulas: heating power from servo and switches, one cycle's step
 * toward equilibrium, and the water temperatures at a given power.
 */
#include "sim/SimThermalModel.h"

#include <algorithm>
#include <bit>

namespace zelvanor {

double SimThermalModel::HeatingPower(std::int16_t servoSet, std::uint16_t switchBits)
{
    // Only the lowest three switch bits count. Servo 600 with bits 0b1101 gives 0.6 + 0.2 = 0.8;
    // servo 950 with three switches on gives 1.25, capped at 1.
    const double servo = std::clamp(static_cast<double>(servoSet), 0.0, kServoFull) / kServoFull;
    const double switches = kPerSwitch * std::popcount(static_cast<unsigned>(switchBits & 0x7));
    return std::min(1.0, servo + switches);
}

double SimThermalModel::Step(double inner, double outer, double heatingPower)
{
    return inner + (Equilibrium(outer, heatingPower) - inner) * kApproach;
}

double SimThermalModel::Equilibrium(double outer, double heatingPower)
{
    return outer + kFullHeatRise * heatingPower;
}

double SimThermalModel::FlowTemperature(double heatingPower)
{
    return kFlowBase + kFlowRise * heatingPower;
}

double SimThermalModel::ReturnTemperature(double heatingPower)
{
    return kFlowBase + kReturnRise * heatingPower;
}

} // namespace zelvanor
