// The snap rule every MIDI view places its cursor and notes by.
#include "midi/Midi.h"
#include "midiviews/MidiView.h"

#include <gtest/gtest.h>

namespace {

TEST(MidiViewSnap, TicksGoToTheNearerGridPointWithHalfStepsRoundingDown) {
    struct Case {
        int32_t tick, step, alternative, expected;
    } cases[] = {
        {719, 480, 0, 480},   {720, 480, 0, 480}, {721, 480, 0, 960}, // half a step rounds down
        {0, 480, 0, 0},       {480, 480, 0, 480}, {17, 1, 0, 17},     // "No snap": every tick is a point
        {-100, 480, 0, 0},    {-240, 480, 0, 0},                      // the remainder keeps the tick's sign
        {950, 480, 945, 945},                                         // a nearer alternative wins
        {950, 480, 940, 960},                                         // an equally near one does not
    };
    for (const Case& c : cases)
        EXPECT_EQ(SnapTickToStep(c.tick, c.step, c.alternative), c.expected) << c.tick << " / " << c.step;
}

// A view over a model without a document: the model's step decides.
class ModelView : public CMidiView {
public:
    CMidi* model = nullptr;
    CMidi* GetMidi() const override { return model; }
    void UpdateView() override {}
    void OnMidiUpdate(platform::DocView*, int32_t, CHint*) override {}
};

TEST(MidiViewSnap, TheModelsSnapCommandSetsTheStepAndNoModelLeavesTicksAlone) {
    ModelView view;
    EXPECT_EQ(view.GetSnapStep(), 1);
    EXPECT_EQ(view.SnapTick(719, 0), 719);
    CMidi model;
    view.model = &model;
    model.SetTicksPerQuarter(960);
    model.SetSnap(22404);
    EXPECT_EQ(view.GetSnapStep(), 480);
    EXPECT_EQ(view.SnapTick(721, 0), 960);
    model.SetTicksPerQuarter(120);
    model.SetSnap(22410);
    EXPECT_EQ(view.GetSnapStep(), 10);
    model.SetSnap(22399);
    EXPECT_EQ(view.GetSnapStep(), 3);
    model.SetSnap(22401);
    EXPECT_EQ(view.SnapTick(17, 0), 17);
}

} // namespace
