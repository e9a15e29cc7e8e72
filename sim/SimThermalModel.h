// The simulated building's heat balance: how a room unit's inner temperature follows
// the heating of its power module and the outer temperature. Pure functions: any thread.
//
// The model advances once per read of a room unit, that is once per communication
// cycle (one simulated minute), never by wall-clock time, so runs are repeatable:
//
//   P      = min(1, clamp(servo, 0, 1000) / 1000 + 0.1 * (number of power switches on))
//            heating power of the linked power module, 0 (off) .. 1 (full); a power
//            module in its boot loader, or no linked module, heats with P = 0
//   target = T_outer + kFullHeatRise * P
//   T_next = T + (target - T) * kApproach
//
// With kFullHeatRise = 25 K and kApproach = 0.1 a room at 0 degC outside settles at
// 25 degC under full heat (the ceiling: a set value above it is out of reach) and
// closes 10 % of the gap to its target every cycle. The power module's temperature
// inputs show the water: flow 20 + 50 * P, return 20 + 30 * P, and the outer
// temperature on its third input.
#pragma once

#include <cstdint>

namespace zelvanor {

class SimThermalModel {
public:
    static constexpr double kFullHeatRise = 25.0; // K above outside at full heat
    static constexpr double kApproach = 0.1;      // share of the gap closed per cycle
    static constexpr double kServoFull = 1000.0;  // servo set value of full opening
    static constexpr double kPerSwitch = 0.1;     // heat added by each power switch that is on
    static constexpr double kFlowBase = 20.0;
    static constexpr double kFlowRise = 50.0;
    static constexpr double kReturnRise = 30.0;

    // Heating power 0..1 from a servo position set value and the power-switch bits.
    static double HeatingPower(std::int16_t servoSet, std::uint16_t switchBits);
    // The room temperature one cycle later.
    static double Step(double inner, double outer, double heatingPower);
    // The room temperature reached after many cycles at this power.
    static double Equilibrium(double outer, double heatingPower);
    static double FlowTemperature(double heatingPower);
    static double ReturnTemperature(double heatingPower);
};

} // namespace zelvanor
