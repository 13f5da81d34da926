// The arithmetic of a progress bar: its range, step and position, and how much of the bar is filled.
#pragma once

#include "platform/core/types.h"

namespace vsd::controls {

class ProgressModel {
  public:
    // A range whose high end lies below its low end is kept as given; the position is clamped into it.
    // Returns the previous range as the control answers it: low in the low word, high in the high word.
    DWORD SetRange(int low, int high);
    int low() const { return low_; }
    int high() const { return high_; }
    // Returns the previous position. The new one is clamped into the range.
    int SetPosition(int position);
    int DeltaPosition(int delta);  // returns the previous position
    int SetStep(int step);         // returns the previous step
    // Advances by the step; past the high end the position starts over from the low end. Returns the
    // previous position.
    int StepIt();
    int position() const { return position_; }
    int step() const { return step_; }
    // Pixels of a bar `length` long that the position fills.
    int Filled(int length) const;

  private:
    int Clamp(long long position) const;
    int low_ = 0;
    int high_ = 100;
    int position_ = 0;
    int step_ = 10;
};

}  // namespace vsd::controls
