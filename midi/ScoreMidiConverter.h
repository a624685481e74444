#pragma once
// What the MIDI model asks of the score-to-MIDI conversion, which lives a layer above it (with playback).
// The conversion registers itself once at start (RegisterScoreToMidi); a model without it links to its
// score but builds nothing.
#include <cstdint>

class CLongChunkData;
class CMidi;
class CMidiPart;
class CMidiMeasure;
class CMidiTrackEvent;
class CScore;
class CMeasure;
class CPart;

class IScoreMidiConverter {
public:
    virtual ~IScoreMidiConverter() = default;
    // Rebuilds the whole model from the score; false leaves it without parts.
    virtual bool BuildMidiFromScore(CScore* score, CMidi* midi) = 0;
    // Gives one event its written values again from its linked score object.
    virtual CMidiTrackEvent* UpdateMidiEventFromChunk(CMidiTrackEvent* event) = 0;
    // Converts a score measure into its MIDI measure again, from scratch.
    virtual void RebuildMeasure(CMeasure* measure, CMidiMeasure* midiMeasure) = 0;
    // Converts a score part into the model again (its MIDI part is replaced or made).
    virtual bool RebuildPart(CPart* part, CMidi* midi) = 0;
    // A span datum feeds the note group it renders through in the part (made when missing) the MIDI notes
    // under it; kinds that change no notes do nothing.
    virtual void FeedSpanRenderer(CLongChunkData* data, CMidiPart* part) = 0;
};

void SetScoreMidiConverter(IScoreMidiConverter* converter);
IScoreMidiConverter* GetScoreMidiConverter();
