#pragma once
class CMeasure;

// While one of these lives on a thread, the measures after the given one on its staff hold no events yet:
// a job that writes a staff measure by measure (the MIDI conversion) names the measure it writes, and a
// search there for the next event stops at its end instead of walking every empty measure ahead.
class CLastWrittenMeasure {
public:
    explicit CLastWrittenMeasure(const CMeasure* measure);
    ~CLastWrittenMeasure();
    CLastWrittenMeasure(const CLastWrittenMeasure&) = delete;
    CLastWrittenMeasure& operator=(const CLastWrittenMeasure&) = delete;

    static bool Is(const CMeasure* measure);

private:
    const CMeasure* outer_;
};
