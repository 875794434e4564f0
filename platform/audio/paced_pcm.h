// A sound system that runs another one's streams at the card's rate on the monotonic clock.
// alsa-lib's `file` and `null` plugins hand out periods as fast as they are asked for, so a
// terminal on them would capture and play as fast as the CPU allows; the paced system lets each
// period through only when a card running at the stream's rate would have it ready: a capture
// period once its last frame was "recorded", a playback period once the period it replaces in the
// device buffer was "played". Due times are absolute (origin + frames / rate), so a long meeting
// does not drift; when the device thread was held up (the machine stalled) for longer than a buffer,
// the schedule restarts from now instead of making the lost time up in a burst.
#pragma once
#include <memory>

#include "pcm_device.h"

std::unique_ptr<IPcmSystem> CreatePacedSystem(std::unique_ptr<IPcmSystem> inner);
