#pragma once

namespace zk {

// The musical time of one update: where the beat is, how fast it goes and how far it moved.
// Also holds the conversions between milliseconds and beats that the animation classes share.
class TempoInfo
{
public:
    TempoInfo() = default;

    // Advances the beat position and the beat delta by the beats that ms take at this tempo.
    void increment(double ms)
    {
        const double beats = millisecondsToBeats(ms, tempo);
        beatPosition += beats;
        beatDelta += beats;
    }

    static double millisecondsToBeats(double ms, double bpm) { return ms / (60000.0 / bpm); }
    static double beatsToMilliseconds(double beats, double bpm) { return beats * (60000.0 / bpm); }
    static double tempoToMilliseconds(double bpm) { return 60000.0 / bpm; }
    static double millisecondsToTempo(double ms) { return 60000.0 / ms; }

    // Extended precision: a position that runs for hours keeps fractions of a beat.
    long double beatPosition = 0.0L;
    double tempo = 120.0;
    double beatDelta = 0.0;
    // The beat position jumped in this update: beat-based timelines take their phase from the
    // absolute position.
    bool positionJumped = false;
    // Beats do not advance: beat-based timelines hold.
    bool beatsStopped = false;
};

} // namespace zk
