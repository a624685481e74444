#pragma once
// Tests that drive the program's real score window: the program started and shown, a small score written
// and opened, and the points and clicks of its first staff row.
#include "app/Brevisto4Doc.h"
#include "app/ui/Brevisto4App.h"
#include "app/ui/Brevisto4View.h"
#include "app/ui/MainFrame.h"
#include "editing/PaletteSet.h"
#include "editing/ScoreEditor.h"
#include "notation/ClefChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/NoteChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "platform/ui/DocTemplate.h"
#include "score/BlockStaffRow.h"
#include "score/HandleRecord.h"
#include "score/HitRect.h"
#include "score/PageLayout.h"
#include "score/SystemBlock.h"
#include "score/SystemManager.h"
#include "tests/app/ProgramHarness.h"
#include "tests/score/ScoreTreeFixture.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>

namespace bvtest {

class ScoreWindowTest : public ::testing::Test {
protected:
    static constexpr int kRulers = 20;

    void SetUp() override {
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(tmp_.path().toStdString() + "/data"));
        Responder().Clear();
        treefix::RegisterKinds();
        CPaletteSet::Get().Reset();
        ASSERT_TRUE(StartProgram(app_, frame_));
        frame_->resize(1200, 900);
        frame_->show();
    }
    void TearDown() override {
        StopProgram(app_);
        CPaletteSet::Get().Reset();
    }

    // Empty treble staves (one by default) without a key, of `systems` systems, in the given time.
    std::string WriteTrebleScore(int numerator = 4, int denominator = 4, int systems = 4, int staves = 1) {
        treefix::TreeDocument doc;
        CPart* part = doc.AddPart(staves, systems);
        CSystemManager* m = part->GetSystemManager();
        for (int k = 0; k < staves; ++k) {
            auto clef = std::make_unique<CClefChunk>(TakeNextId(doc.counter));
            clef->SetType(1);
            clef->SetPosition(0);
            m->GetSystem(0)->GetMeasure(k)->AddChunkDirect(std::move(clef));
            for (int i = 1; i < systems; ++i)
                m->GetSystem(i)->GetMeasure(k)->SetShown(true);
        }
        CKeySignatureChunk* key =
            m->AdoptKeySignature(std::make_unique<CKeySignatureChunk>(TakeNextId(doc.counter)));
        key->Set(0, 0, true);
        key->AddMeasure(m->GetSystem(0)->GetMeasure(0));
        m->LinkAllKeySignatures();
        CTimeSignatureChunk* time =
            m->AdoptTimeSignature(std::make_unique<CTimeSignatureChunk>(TakeNextId(doc.counter)));
        time->Set(numerator, denominator, true);
        time->AddSystem(m->GetSystem(0), true);
        m->LinkTimeSignatures();
        return Write(doc.Save(), "treble.zaz");
    }
    std::string Write(const std::vector<uint8_t>& bytes, const std::string& name) {
        const std::string path = tmp_.path().toStdString() + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    app::CBrevisto4Doc* Open(const std::string& path) {
        platform::Document* doc = app_->GetTemplate(app::CBrevisto4App::TEMPLATE_ZAZ)->OpenDocumentFile(path);
        QCoreApplication::processEvents();
        return dynamic_cast<app::CBrevisto4Doc*>(doc);
    }
    static app::CBrevisto4View* ViewOf(app::CBrevisto4Doc* doc) {
        return doc ? dynamic_cast<app::CBrevisto4View*>(doc->FirstView()) : nullptr;
    }

    // The first staff row of the first page.
    static CBlockStaffRow* FirstRow(app::CBrevisto4View* view) {
        CPageLayout* page = view->GetEditor()->GetScore()->GetPage(0);
        return page->Blocks().front()->Rows().front().get();
    }
    // The client point of a device point of the content.
    static QPoint Client(app::CBrevisto4View* view, int32_t x, int32_t y) {
        const platform::Point s = view->GetScrollPosition();
        return {x - s.x + kRulers, y - s.y + kRulers};
    }
    // The client point of a row x (page units from the row's left) at a staff position.
    static QPoint ClientPoint(app::CBrevisto4View* view, CBlockStaffRow* row, int32_t x, int32_t position) {
        CScoreDrawContext& dc = view->GetEditor()->DrawContext();
        dc.SelectStaff(row);
        dc.LoadStaffOrigin();
        return Client(view, dc.DevX(x), dc.StaffPositionToY(position));
    }
    // Nudge mode armed and the button pressed on `head`'s handle in the first row; `to` is the point of
    // staff position `target` above or below it. Null when the head has no handle there.
    static CScoreEditor* PressOnHeadHandle(app::CBrevisto4View* view, CNoteChunk* head, int32_t target,
                                           QPoint* from, QPoint* to) {
        CPaletteSet& palette = CPaletteSet::Get();
        palette.UncheckTools(true);
        palette.SetEditMode(editmode::kToolMask, editmode::kNudge);
        CScoreEditor* editor = view->GetEditor();
        editor->EnsureSynced();
        CBlockStaffRow* row = FirstRow(view);
        CHandleRecord* handle = row->FindHandle(head, 1, 6);
        if (!handle)
            return nullptr;
        CScoreDrawContext& dc = editor->DrawContext();
        dc.SelectStaff(row);
        dc.LoadStaffOrigin();
        const int32_t x = dc.DevX(handle->x);
        *from = Client(view, x, dc.StaffPositionToYFine(handle->y));
        *to = Client(view, x, dc.StaffPositionToY(target));
        QTest::mouseMove(view, *from);
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, *from);
        return editor;
    }
    // The client point at the middle of an object's hit rectangle; (-1, -1) when it has none.
    static QPoint CentreOf(app::CBrevisto4View* view, CChunk* chunk) {
        view->GetEditor()->EnsureSynced();
        CHitRect* rect = chunk->FindHitRect(nullptr);
        if (!rect)
            return {-1, -1};
        CScoreDrawContext& dc = view->GetEditor()->DrawContext();
        dc.SelectStaff(rect->row);
        dc.LoadStaffOrigin();
        return Client(view, dc.DevX((rect->left + rect->right) / 2),
                      dc.StaffPositionToYFine((rect->top + rect->bottom) / 2));
    }
    static void Click(app::CBrevisto4View* view, QPoint at) {
        QTest::mouseMove(view, at);
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
        QCoreApplication::processEvents();
    }

    QTemporaryDir tmp_;
    std::unique_ptr<app::CBrevisto4App> app_;
    app::CMainFrame* frame_ = nullptr;
};

} // namespace bvtest
