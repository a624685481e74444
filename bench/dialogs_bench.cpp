// Opening the expression dictionary of 10,000 entries: reading the file, and the expression dialog's
// opening over it (the dictionary read again, the terms of one language sorted into the list). Goal: under
// 100 ms each.
#include "dialogs/ExpressionDictionary.h"
#include "dialogs/ui/ExpressionDlg.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <string>

namespace {

constexpr int kEntries = 10000;
constexpr const char* kMarkers[] = {"@italian", "@german", "@french", "@english"};

QApplication& App() {
    // Static because QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    // Qt picks its platform plugin while the application is constructed, so the default has to be
    // in the environment before that; a value already set there wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// A user data home holding a dictionary of kEntries entries, a quarter in each language.
class BigDictionary {
public:
    BigDictionary() {
        // The dialog is handed no path, so this variable is what leads it to the generated file;
        // it must be set before a dialog opens.
        qputenv("XDG_DATA_HOME", dir_.path().toUtf8());
        QDir().mkpath(dir_.path() + "/brevisto");
        path_ = (dir_.path() + "/brevisto/expressions.dat").toStdString();
        std::string text;
        for (int language = 0; language < 4; ++language) {
            text += kMarkers[language];
            text += '\n';
            // 7919 shares no factor with 10000, so the numbers within a language are distinct and
            // out of order: i = 0, 1, 2 gives 0, 7919, 5838. The marker keeps equal numbers in
            // different languages apart.
            for (int i = 0; i < kEntries / 4; ++i)
                text += "  term " + std::to_string(i * 7919 % kEntries) + " " + kMarkers[language] +
                        "|the meaning of a term, a few words long\n";
        }
        QFile f(QString::fromStdString(path_));
        if (f.open(QIODevice::WriteOnly))
            f.write(text.data(), static_cast<qint64>(text.size()));
    }
    const std::string& Path() const { return path_; }

private:
    QTemporaryDir dir_;
    std::string path_;
};

BigDictionary& Dictionary() {
    static BigDictionary dictionary;
    return dictionary;
}

void BM_ReadDictionary(benchmark::State& state) {
    const std::string& path = Dictionary().Path();
    for (auto _ : state) {
        CExpressionDictionary d;
        if (d.Load(path) != CExpressionDictionary::Status::ok || d.Entries().size() != kEntries)
            state.SkipWithError("the dictionary did not read");
        benchmark::DoNotOptimize(d.Entries().data());
    }
}
BENCHMARK(BM_ReadDictionary)->Unit(benchmark::kMillisecond);

void BM_OpenExpressionDialog(benchmark::State& state) {
    App();
    // Called for its effect: the file is written and the data home set before timing starts.
    Dictionary();
    for (auto _ : state) {
        // Made afresh in each pass, so construction and destruction are timed along with the
        // opening.
        CExpressionDlg dialog;
        dialog.expressionText = "term 17 @french";
        dialog.OnInitDialog();
        // The full count shows that the dialog read the generated dictionary.
        if (dialog.Dictionary().Entries().size() != kEntries)
            state.SkipWithError("the dictionary did not read");
    }
}
BENCHMARK(BM_OpenExpressionDialog)->Unit(benchmark::kMillisecond);

} // namespace
