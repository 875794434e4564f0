// Far-end signals with pauses for the echo tools, tests and benchmarks: pink noise in bursts, a
// music-like signal, tonal signals (sustained chords, plucked notes, a held tone, a whistle),
// recorded speech laid out with pauses, and an echo path whose bulk delay steps.
#pragma once
#include <cstdint>
#include <vector>

// Pink noise (-10 dB a decade from 20 Hz up) switched on and off: bursts of `rms` while on.
// Regular: 0.5 s on, 0.25 s off. Random: bursts of 0.25-0.75 s and pauses of 0.1-0.4 s. Each edge
// ramps over 5 ms. Starts with a burst.
std::vector<int16_t> PinkBursts(size_t count, int rate, double rms, bool regular, uint32_t seed);

// A music-like signal: notes of 0.15-0.6 s from a scale (two or three voices of harmonic tones with
// an attack and a decay, a little vibrato), a noise hit of a drum on some notes, rests of 0.1-0.4 s
// between phrases. Its RMS while playing is about `rms`.
std::vector<int16_t> MusicLike(size_t count, int rate, double rms, uint32_t seed);

// Sustained chords: two or three harmonic notes at a time held 0.5-1.4 s, one chord gliding into
// the next, each note with its own vibrato (4.5-6.5 Hz, 0.3-0.8 % deep), in phrases of three to six
// chords with rests of 0.1-0.4 s between them; no percussion.
std::vector<int16_t> SustainedChords(size_t count, int rate, double rms, uint32_t seed);

// Plucked notes, piano-like: a note every 0.15-0.5 s (now and then two at once) with an attack of
// 2 ms, each harmonic decaying (the higher ones sooner) and ringing on under the notes after it
// for up to 1.5 s; slightly stretched harmonics, no vibrato; rests of 0.2-0.5 s between phrases.
std::vector<int16_t> PluckedNotes(size_t count, int rate, double rms, uint32_t seed);

// One held tone at a time: notes of 2-5 s (a strong fundamental, a weak second and third harmonic)
// with a slow vibrato (1-2.5 Hz, 0.5-1.5 % deep), 0.2-0.5 s of breath between them.
std::vector<int16_t> HeldTone(size_t count, int rate, double rms, uint32_t seed);

// A whistle: an almost pure tone of 0.8-2.8 kHz gliding to another pitch over 0.3-1.2 s, held
// for 0-0.5 s, with a faint breath noise around it; pauses of 0.1-0.5 s between glides.
std::vector<int16_t> WhistleSweeps(size_t count, int rate, double rms, uint32_t seed);

// `count` samples of `speech` (a recording of a few seconds) cut into stretches at its pauses and laid
// out again with pauses of 0.1-0.4 s between them, repeated as often as needed; scaled to `rms`
// while speaking.
std::vector<int16_t> SpeechWithPauses(const std::vector<int16_t>& speech, size_t count, int rate, double rms,
                                      uint32_t seed);

// The microphone's echo of `far`: `gain` times `far` through `response` behind `delaySamples`, the
// delay becoming `movedSamples` from sample `moveAt` on (no move when moveAt is beyond the signal).
std::vector<float> SteppedEcho(const std::vector<int16_t>& far, const std::vector<float>& response, int delaySamples,
                               int movedSamples, size_t moveAt, double gain);
