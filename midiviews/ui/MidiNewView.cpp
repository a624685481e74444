/*
 * Lets the user pick a kind of view and the track, or for the overview the part, that it opens on.
 * The members kind and track hold the choice, and FillList builds the list from them and selects
 * the matching row. A new kind resets the track and refills the list. Row changes are not followed
 * as they happen, so accept reads the controls once more before closing.
 */
#include "midiviews/ui/MidiNewView.h"

#include "midi/Midi.h"
#include "midi/MidiPart.h"
#include "midi/MidiTrack.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QVBoxLayout>

namespace {
// The entry's track, kept as its data.
constexpr int kTrackRole = Qt::UserRole;
} // namespace

CMidiNewView::CMidiNewView(CMidi* model, int kind, QWidget* parent)
    : platform::Dialog(parent), model(model), kind(kind) {
    setWindowTitle("New View");
    auto* layout = new QVBoxLayout(this);
    kinds = new QComboBox(this);
    // The combo index is used directly as the kind, so the order of these entries must match the
    // kind constants.
    kinds->addItems({"Piano Roll View", "Event List View", "Overview", "Karaoke View"});
    list = new QListWidget(this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(kinds);
    layout->addWidget(list);
    layout->addWidget(buttons);
    SetControlId(list, kIdList);
    SetControlId(kinds, kIdKinds);
    connect(buttons, &QDialogButtonBox::accepted, this, &CMidiNewView::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The track must be set before FillList, which looks for its row. The combo is connected only
    // after this first fill.
    track = FirstTrackFor(kind);
    FillList();
    connect(kinds, &QComboBox::currentIndexChanged, this, [this](int index) { ChooseKind(index); });
}

// The piano roll gets the first track that is not a tempo track, while the other three kinds
// accept any track. The result is null without a model or when no track fits.
CMidiTrack* CMidiNewView::FirstTrackFor(int forKind) const {
    const bool withTempo = forKind == kEventList || forKind == kOverview || forKind == kKaraoke;
    for (CMidiTrack* t = model ? model->GetNextTrack(nullptr) : nullptr; t; t = model->GetNextTrack(t))
        if (withTempo || !t->IsTempoTrack())
            return t;
    return nullptr;
}

// A row outside the list, such as -1 for no current row, has no item and gives null.
CMidiTrack* CMidiNewView::TrackOf(int row) const {
    QListWidgetItem* item = list->item(row);
    return item ? static_cast<CMidiTrack*>(item->data(kTrackRole).value<void*>()) : nullptr;
}

void CMidiNewView::FillList() {
    list->setUpdatesEnabled(false);
    list->clear();
    auto add = [this](const std::string& text, CMidiTrack* t) {
        auto* item = new QListWidgetItem(QString::fromStdString(text), list);
        item->setData(kTrackRole, QVariant::fromValue(static_cast<void*>(t)));
    };
    const int32_t parts = model ? model->GetPartCount() : 0;
    for (int32_t p = 0; p < parts; ++p) {
        CMidiPart* part = model->GetPart(p);
        if (kind == kOverview) {
            if (part->GetTrackCount() > 0)
                add(part->FormatCaption(false), part->GetTrack(0));
            continue;
        }
        // A part's tempo track is listed for the first part only, and not at all for the piano roll of a
        // model arranged for a score.
        const bool arranged = model->GetScore() != nullptr;
        const bool tempoListed = !(arranged && kind != kEventList && kind != kKaraoke);
        for (int32_t i = 0; i < part->GetTrackCount(); ++i) {
            CMidiTrack* t = part->GetTrack(i);
            // If two parts each hold a tempo track and one other, A and B, the event list shows
            // tempo, A, B. The piano roll shows the same without a score, but only A and B with
            // one.
            if (t->IsTempoTrack() && (p > 0 || !tempoListed))
                continue;
            add(t->FormatCaption(false), t);
        }
    }
    // Falls back to the first row when the wanted track is not listed; an empty list gives -1 and
    // so a null track below.
    int selected = list->count() > 0 ? 0 : -1;
    for (int row = 0; row < list->count(); ++row)
        if (TrackOf(row) == track)
            selected = row;
    list->setCurrentRow(selected);
    // Without the block, a changed index would call ChooseKind, which fills the list again from
    // inside this fill.
    kinds->blockSignals(true);
    kinds->setCurrentIndex(kind);
    kinds->blockSignals(false);
    track = TrackOf(selected);
    // For karaoke the list is only shown: the row selected above stands and the user cannot change
    // it.
    list->setEnabled(kind != kKaraoke);
    list->setUpdatesEnabled(true);
}

void CMidiNewView::ReadBack() {
    kind = std::max(kinds->currentIndex(), 0);
    track = TrackOf(list->currentRow());
}

// The track chosen for the previous kind is not kept, since the new kind may not list it.
void CMidiNewView::ChooseKind(int newKind) {
    ReadBack();
    kind = std::max(newKind, 0);
    track = FirstTrackFor(kind);
    FillList();
}

void CMidiNewView::accept() {
    ReadBack();
    platform::Dialog::accept();
}
