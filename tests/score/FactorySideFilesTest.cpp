#include "score/ETextStyleMgr.h"
#include "score/DrumPattern.h"
#include "score/InstrumentTemplateTable.h"
#include "score/SideFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The side files the build writes into the data folder are read by the program's own readers.
TEST(FactorySideFiles, LoadWithTheProgramsReaders) {
    const std::string folder = SideFileFolder();
    ASSERT_FALSE(folder.empty());

    CInstrumentTemplateTable templates{std::string()};
    ASSERT_TRUE(templates.LoadDefaultFile(folder));
    EXPECT_EQ(templates.Count(), 16);
    EXPECT_EQ(templates.DrumScheme(), 7);
    EXPECT_EQ(templates.GetInstrumentTemplateName(3), "Clarinet in Bb");
    EXPECT_EQ(templates.At(3).transposition, -2);
    EXPECT_EQ(templates.At(1).program, 73);

    // The library rewrites its file when it goes: work on a copy.
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(QString::fromStdString(CETextStyleLib::GetLibraryPath(folder)),
                            dir.path() + "/" + CETextStyleLib::kFileName));
    CETextStyleLib library(dir.path().toStdString());
    ASSERT_EQ(library.GetSize(), 7);
    EXPECT_EQ(library.GetAt(1), CETextStyleMgr().GetAt(1));
    EXPECT_EQ(library.GetAt(6).FaceName(), "Arial");

    for (const char* name : {"Rock", "Waltz"}) {
        CDrumPattern pattern;
        pattern.SetName(name);
        ASSERT_TRUE(pattern.LoadStyleFile(folder, true)) << name;
        EXPECT_TRUE(pattern.HasEvents());
        EXPECT_EQ(GetDrumStyleName(pattern.styleIndex), name);
    }
}
