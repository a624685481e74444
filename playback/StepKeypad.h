#pragma once
// The keypad window of step-time recording as the recorder sees it: the window itself is a widget that the
// application makes through the factory it sets here.
#include <functional>
#include <memory>

// The keypad's commands: step values 310-322, withdraw 323, beat and measure moves 324-327.
inline constexpr int kFirstStepCommand = 310;
inline constexpr int kLastStepCommand = 327;

class IStepKeypad {
public:
    virtual ~IStepKeypad() = default;
    virtual void ShowKeypad() = 0;
};

using StepKeypadFactory = std::function<std::unique_ptr<IStepKeypad>()>;
// The application's maker of keypad windows; none in programs without windows.
void SetStepKeypadFactory(StepKeypadFactory factory);
std::unique_ptr<IStepKeypad> MakeStepKeypad();
