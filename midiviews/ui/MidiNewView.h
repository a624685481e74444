#pragma once
// The "New View" dialog of a MIDI document: the user picks a view kind and a part (overview) or a track
// (the other kinds) to show in a new window.
#include "platform/ui/Dialog.h"

class CMidi;
class CMidiTrack;
class QComboBox;
class QListWidget;

class CMidiNewView : public platform::Dialog {
    Q_OBJECT
public:
    static constexpr int kIdList = 20890;
    static constexpr int kIdKinds = 20889;
    // View kinds, in the combo box's order.
    enum Kind : int { kPianoRoll = 0, kEventList = 1, kOverview = 2, kKaraoke = 3 };

    // `kind` is the kind shown first.
    CMidiNewView(CMidi* model, int kind, QWidget* parent = nullptr);

    // The results after OK: the kind (0 when none is chosen) and the track of the chosen entry.
    int Kind() const { return kind; }
    CMidiTrack* Track() const { return track; }

    // What the list holds now (for tests): entry texts, and the track of an entry.
    QListWidget* List() const { return list; }
    QComboBox* Kinds() const { return kinds; }
    CMidiTrack* TrackOf(int row) const;
    void ChooseKind(int newKind);
    void accept() override;

private:
    // The model's first track, passing over tempo tracks except for the event list, overview and karaoke.
    CMidiTrack* FirstTrackFor(int forKind) const;
    void FillList();
    void ReadBack();

    CMidi* model;
    int kind;
    CMidiTrack* track = nullptr;
    QListWidget* list = nullptr;
    QComboBox* kinds = nullptr;
};
