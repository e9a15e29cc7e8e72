// RegulatorState: what a regulation loop carries from one step to the next; kept in the loops
// file with the parameters. A plain value: any thread that owns it.
#pragma once

namespace zelvanor {

struct RegulatorState {
    double error = 0;     // control error e of the last step
    double errorPrev = 0; // error of the step before; kept and stored only
    double pTerm = 0;     // proportional term of the last step
    double dTerm = 0;     // differential term of the last step
    double iTerm = 0;     // the summing term, the integrator itself
    double output = 0;    // u of the last active step
    double dFilter = 0;   // the differential filter now
    double dFilterPrev = 0;
    double wSignal = 0;  // conditioned w; also the w filter's previous output
    double ySignal = 0;  // conditioned y; also the y filter's previous output
    double wRawPrev = 0; // raw w of the last step, the w filter's delayed input
    double yRawPrev = 0;
    double relay2State = 0; // last output of the two-level relay
    double relayNState = 0; // last output of the N-level relay

    bool operator==(const RegulatorState &) const = default;
    // No NaN or infinity in any field.
    bool IsFinite() const;
};

} // namespace zelvanor
