#pragma once

namespace tavrin {

// The result of an automation request for an arm state.
enum class AutomationOutcome { armed, disarmed, alreadyInState, kernelFailed, appNotReady };

} // namespace tavrin
