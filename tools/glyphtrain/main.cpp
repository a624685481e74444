// glyphtrain FONT.ttf OUT.inc: trains the weights, scales and offsets of the two glyph classifiers that
// their fixed values leave open, on glyphs of our own music font drawn at several staff sizes, weights and
// noise levels, and writes them as the table file the classifiers include.
//
// Each sample is drawn on a little stave page and cut out by the recognition's own steps, so the classifier
// sees what it sees on a page: the grace-note samples are the strip left of a note narrowed by
// CLocStem::RefineGraceBox, the area samples the blob above the stave. The samples come from a fixed seed,
// so the same font gives the same tables; a second seed's samples measure the result.
#include "recognition/control/GlyphClassifier.h"
#include "recognition/control/GlyphPicture.h"
#include "recognition/control/LocStem.h"
#include "recognition/control/PageModel.h"
#include "recognition/control/RleImage.h"

#include <QFont>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRawFont>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace recognition;

namespace {

// Font glyph codes (the font maps code c at U+F000 + c).
constexpr int kFontBase = 0xF000;
constexpr int kBlackHead = 0x4D;
constexpr int kSmallHead = 0x5B; // the grace notehead
constexpr int kSmallFlagUp = 0x3A;
constexpr int kSharp = 0x72, kFlat = 0x74, kNatural = 0x76, kDoubleFlat = 0x75;
constexpr int kSmallSharp = 0xA5, kSmallFlat = 0xA7, kSmallNatural = 0xA9;
constexpr int kQuarterRest = 0x64, kEighthRest = 0x65;
constexpr int kSegno = 0x7E, kCoda = 0x7D;
constexpr int kFlagUp = 0x46;
constexpr int kTrebleClef = 0x6F, kBassClef = 0x70, kAltoClef = 0x71;
constexpr int kFermata = 0x7C, kTurn = 0x79, kMordent = 0x77, kPrall = 0x78, kTrill = 0x9B;

struct Sample {
    std::array<double, kGlyphFeatures> features;
    int label;
};

// A grey scene drawn on, then thresholded into the run images the recognition reads.
class Scene {
public:
    Scene(int width, int height) : image_(width, height, QImage::Format_Grayscale8) { image_.fill(255); }
    QImage& Image() { return image_; }
    void Rect(double l, double t, double r, double b) {
        QPainter p(&image_);
        p.fillRect(QRectF(l, t, r - l, b - t), Qt::black);
    }
    void Line(double x1, double y1, double x2, double y2, double width) {
        QPainter p(&image_);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
    }
    // A glyph of the raw font with its ink box's corner (by `anchor`: 0 top left, 1 centre, 2 bottom left)
    // at (x, y); the box drawn.
    QRectF Glyph(const QRawFont& font, uint32_t character, double x, double y, int anchor) {
        const auto indexes = font.glyphIndexesForString(QString(QChar(char16_t(character))));
        if (indexes.isEmpty())
            return {};
        const QRectF box = font.boundingRect(indexes[0]);
        QPointF corner = anchor == 1   ? QPointF(x - box.width() / 2, y - box.height() / 2)
                         : anchor == 2 ? QPointF(x, y - box.height())
                                       : QPointF(x, y);
        QGlyphRun run;
        run.setRawFont(font);
        run.setGlyphIndexes({indexes[0]});
        run.setPositions({QPointF(0, 0)});
        QPainter p(&image_);
        p.setRenderHint(QPainter::Antialiasing);
        p.drawGlyphRun(corner - box.topLeft(), run);
        return QRectF(corner, box.size());
    }
    void Text(const QString& text, const QFont& font, double x, double baseline) {
        QPainter p(&image_);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QPointF(x, baseline), text);
    }
    // The run images of the scene at a grey level, with pixels flipped at the given rate.
    CRleImage& Build(int level, double noise, std::mt19937& random) {
        header_ = RleHeaderFor(image_.width(), image_.height());
        bits_.assign(header_.size, 0xFF);
        std::uniform_real_distribution<double> flip(0, 1);
        for (int y = 0; y < image_.height(); ++y) {
            const uchar* row = image_.constScanLine(y);
            for (int x = 0; x < image_.width(); ++x) {
                bool ink = row[x] < level;
                if (flip(random) < noise)
                    ink = !ink;
                if (ink)
                    bits_[static_cast<size_t>(header_.height - 1 - y) * header_.stride + (x >> 3)] &=
                        static_cast<uint8_t>(~(0x80 >> (x & 7)));
            }
        }
        rle_.Init(&header_, &unit_, &unit_);
        rle_.Rebuild(header_, bits_.data());
        return rle_;
    }

private:
    QImage image_;
    TRleImageHeader header_;
    std::vector<uint8_t> bits_;
    int16_t unit_ = 4;
    CRleImage rle_;
};

// The drawing of one sample: staff space, line weight and the scene's stave.
struct Staff {
    int s = 20;
    double t = 2;
    double top = 0; // line 1
    double Y(int step) const { return top + 4 * s - (step - 128) * s / 2.0; }
    void Draw(Scene& scene, int width) const {
        for (int k = 0; k < 5; ++k)
            scene.Rect(0, top + k * s - t / 2, width, top + k * s + t / 2);
    }
    TStaveRecord Record(int width) const {
        TStaveRecord r;
        r.spacing = s;
        r.left = 0;
        r.right = width - 1;
        r.lineWeight = int(std::lround(t));
        r.sampleCount = 2;
        for (int i = 0; i < 2; ++i) {
            r.samples[i].x = i * (width - 1);
            for (int k = 0; k < 5; ++k)
                r.samples[i].y[k] = int(std::lround(top + k * s));
        }
        return r;
    }
};

struct Variation {
    Staff staff;
    int level = 128;
    double noise = 0;
};

Variation Vary(std::mt19937& random) {
    static const int spaces[] = {9, 10, 11, 16, 18, 20, 22, 24};
    Variation v;
    v.staff.s = spaces[std::uniform_int_distribution<int>(0, 7)(random)];
    v.staff.t = std::max(1.0, v.staff.s / 9.0 + std::uniform_real_distribution<double>(-0.3, 0.6)(random));
    v.level = std::uniform_int_distribution<int>(90, 190)(random);
    v.noise = std::uniform_real_distribution<double>(0, 0.006)(random);
    return v;
}

QRawFont MusicFont(const QString& path, int space) {
    // The em is four staff spaces.
    return QRawFont(path, 4.0 * space);
}

// The grace-note classifier's classes: 0 none, 1 a grace note, 2 a slashed grace note.
bool GraceSample(const QString& fontPath, std::mt19937& random, Sample* out) {
    const Variation v = Vary(random);
    Staff st = v.staff;
    const int s = st.s;
    const int width = 14 * s, height = 16 * s;
    st.top = 6 * s;
    Scene scene(width, height);
    st.Draw(scene, width);
    const QRawFont font = MusicFont(fontPath, s);
    std::uniform_int_distribution<int> stepOf(122, 138);
    std::uniform_real_distribution<double> unit(0, 1);
    const int h = 4 * s;
    const int o = (h + 8) / 16 + (h + 2) / 4; // the stave's first open notehead width
    // The note the strip is left of: a black head at x0 with its stem up.
    const int x0 = 9 * s;
    const int mainStep = stepOf(random);
    const QRectF head = scene.Glyph(font, kFontBase + kBlackHead, x0, st.Y(mainStep), 1);
    scene.Rect(head.right() - st.t, st.Y(mainStep) - 3.5 * s, head.right(), st.Y(mainStep));
    const int F = int(head.left());
    // The strip's right edge, and where the candidate's right side lands in it.
    const double right = F - 5 - unit(random) * 0.4 * o;
    const int label = std::uniform_int_distribution<int>(0, 3)(random) == 0 ? 0 : unit(random) < 0.5 ? 1 : 2;
    if (label > 0) {
        const int step = stepOf(random);
        const double y = st.Y(step);
        const double stemWidth = std::max(1.0, st.t * 0.8);
        const QRectF small = scene.Glyph(font, kFontBase + kSmallHead, right - 0.75 * s, y, 1);
        const double stemX = small.right() - stemWidth;
        const double length = (2.1 + 0.5 * unit(random)) * s;
        scene.Rect(stemX, y - length, small.right(), y - 0.1 * s);
        if (unit(random) < 0.7)
            scene.Glyph(font, kFontBase + kSmallFlagUp, stemX, y - length, 0);
        else
            scene.Rect(stemX, y - length, right + 0.6 * s, y - length + 0.35 * s);
        if (label == 2)
            scene.Line(stemX - 0.5 * s, y - length + 1.5 * s, stemX + 0.7 * s, y - length + 0.4 * s, st.t);
    } else {
        const int kind = std::uniform_int_distribution<int>(0, 13)(random);
        const double y = st.Y(stepOf(random));
        static const int accidentals[] = {kSharp,      kFlat,      kNatural,     kDoubleFlat,
                                          kSmallSharp, kSmallFlat, kSmallNatural};
        if (kind < 7) {
            scene.Glyph(font, kFontBase + accidentals[kind], right - 1.0 * s, y, 1);
        } else if (kind == 7) {
            // A neighbour's stem down with its head at the top.
            const QRectF top = scene.Glyph(font, kFontBase + kBlackHead, right - 1.3 * s, y, 1);
            scene.Rect(top.left(), y, top.left() + st.t, y + 3.5 * s);
        } else if (kind < 10) {
            scene.Glyph(font, kFontBase + (kind == 8 ? kQuarterRest : kEighthRest), right - 1.0 * s,
                        st.Y(132), 1);
        } else if (kind < 12) {
            // A neighbour's stem up with its full-size head at the foot, beamed or flagged: close notes
            // at a small size put it in the strip.
            const QRectF foot = scene.Glyph(font, kFontBase + kBlackHead, right - 1.6 * s, y, 1);
            const double length = (1.7 + 1.4 * unit(random)) * s;
            const double stemX = foot.right() - st.t;
            scene.Rect(stemX, y - length, foot.right(), y);
            if (kind == 10)
                scene.Rect(stemX - s, y - length, right + s, y - length + 0.5 * s);
            else
                scene.Glyph(font, kFontBase + kFlagUp, stemX, y - length, 0);
        } else {
            // The foot of a clef just left of the first note.
            static const int clefs[] = {kTrebleClef, kBassClef, kAltoClef};
            scene.Glyph(font, kFontBase + clefs[std::uniform_int_distribution<int>(0, 2)(random)],
                        right - (0.8 + unit(random)) * s, st.Y(132), 1);
        }
    }
    std::mt19937 noise(random());
    CRleImage& rle = scene.Build(v.level, v.noise, noise);
    const TStaveRecord record = st.Record(width);
    CStaveParams params;
    params.stave = &record;
    params.height = h;
    params.avg2 = o;
    TLocRect box{std::max(0, F - int(1.5 * o)), int(st.top), F - 5, int(st.top + 4 * s)};
    if (!CLocStem::RefineGraceBox(rle, &box, params))
        return false;
    const auto picture = CutOutInk(rle, box);
    if (!picture)
        return false;
    CGraceNoteClassifier classifier;
    out->features = classifier.Features(*picture);
    out->label = label;
    return true;
}

// The area classifier's classes: 0 coda, 1 segno, 2 anything else.
bool AreaSample(const QString& fontPath, std::mt19937& random, Sample* out) {
    const Variation v = Vary(random);
    Staff st = v.staff;
    const int s = st.s;
    const int width = 12 * s, height = 12 * s;
    st.top = 7 * s;
    Scene scene(width, height);
    st.Draw(scene, width);
    const QRawFont font = MusicFont(fontPath, s);
    std::uniform_real_distribution<double> unit(0, 1);
    const double cx = 5 * s + unit(random) * s;
    const double cy = 4 * s + unit(random) * s;
    const int pick = std::uniform_int_distribution<int>(0, 5)(random);
    int label = 2;
    if (pick == 0) {
        label = 0;
        scene.Glyph(font, kFontBase + kCoda, cx, cy, 1);
    } else if (pick == 1) {
        label = 1;
        scene.Glyph(font, kFontBase + kSegno, cx, cy, 1);
    } else if (pick == 2) {
        static const int signs[] = {kFermata, kTurn, kMordent, kPrall,       kTrill,
                                    kSharp,   kFlat, kNatural, kQuarterRest, kEighthRest};
        scene.Glyph(font, kFontBase + signs[std::uniform_int_distribution<int>(0, 9)(random)], cx, cy, 1);
    } else {
        // Letters and words of the page's texts, the capitals S, C and O among them.
        static const char* const texts[] = {
            "S", "C", "O",  "G",  "Q",    "D",  "A", "B", "E",  "F",  "8",   "3", "6", "9", "0", "@", "%",
            "&", "$", "Cm", "C7", "D.S.", "mf", "f", "p", "sf", "tr", "Ped", "a", "e", "o", "s", "c", "g"};
        const char* text = texts[std::uniform_int_distribution<int>(0, int(std::size(texts)) - 1)(random)];
        QFont textFont(unit(random) < 0.5 ? "Times New Roman" : "Arial");
        textFont.setPixelSize(int((2.0 + 1.5 * unit(random)) * s));
        textFont.setBold(unit(random) < 0.4);
        textFont.setItalic(unit(random) < 0.4);
        scene.Text(text, textFont, cx - s, cy + s);
    }
    std::mt19937 noise(random());
    CRleImage& rle = scene.Build(v.level, v.noise, noise);
    // The blob: the ink above the stave, grown to its ink-free border as the sign search grows it.
    int left = width, top = height, right = -1, bottom = -1;
    for (int y = 0; y < int(st.top - s); ++y)
        CRleImage::ForEachInkRun(rle.GetRow(y), 0, width, [&](int a, int b) {
            if (b - a < 2)
                return; // specks of noise
            left = std::min(left, a), right = std::max(right, b);
            top = std::min(top, y), bottom = std::max(bottom, y + 1);
        });
    if (right <= left || bottom - top < 1.5 * s)
        return false;
    const auto picture = CutOutInk(rle, TLocRect{left, top, right, bottom});
    if (!picture)
        return false;
    CAreaClassifier classifier;
    out->features = classifier.Features(*picture);
    out->label = label;
    return true;
}

using Maker = std::function<bool(std::mt19937&, Sample*)>;

std::vector<Sample> Collect(const Maker& make, unsigned seed, int count) {
    std::mt19937 random(seed);
    std::vector<Sample> samples;
    for (int tries = 0; int(samples.size()) < count && tries < 20 * count; ++tries) {
        Sample sample;
        if (make(random, &sample))
            samples.push_back(sample);
    }
    return samples;
}

// Solves A x = b (n x n, row-major) by Gaussian elimination with partial pivoting.
std::vector<double> Solve(std::vector<double> A, std::vector<double> b, int n) {
    for (int c = 0; c < n; ++c) {
        int pivot = c;
        for (int r = c + 1; r < n; ++r)
            if (std::abs(A[size_t(r) * n + c]) > std::abs(A[size_t(pivot) * n + c]))
                pivot = r;
        for (int k = 0; k < n; ++k)
            std::swap(A[size_t(c) * n + k], A[size_t(pivot) * n + k]);
        std::swap(b[size_t(c)], b[size_t(pivot)]);
        const double d = A[size_t(c) * n + c];
        if (std::abs(d) < 1e-12)
            continue;
        for (int r = c + 1; r < n; ++r) {
            const double f = A[size_t(r) * n + c] / d;
            if (f == 0)
                continue;
            for (int k = c; k < n; ++k)
                A[size_t(r) * n + k] -= f * A[size_t(c) * n + k];
            b[size_t(r)] -= f * b[size_t(c)];
        }
    }
    std::vector<double> x(size_t(n), 0.0);
    for (int r = n - 1; r >= 0; --r) {
        double sum = b[size_t(r)];
        for (int k = r + 1; k < n; ++k)
            sum -= A[size_t(r) * n + k] * x[size_t(k)];
        const double d = A[size_t(r) * n + r];
        x[size_t(r)] = std::abs(d) < 1e-12 ? 0.0 : sum / d;
    }
    return x;
}

// Fills the model's open values: each feature's scale and offset from its range over the samples, then the
// weights by ridge regression of every class's score onto +1 (its samples) and -1 (the others), with the
// fixed bias and fixed weight rows left as they are.
void Train(TGlyphModel& model, int fixedScales, int fixedWeightRows, const std::vector<Sample>& samples) {
    constexpr double kRidge = 0.5;
    for (int k = fixedScales; k < kGlyphFeatures; ++k) {
        double lo = 1e300, hi = -1e300;
        for (const Sample& x : samples)
            lo = std::min(lo, x.features[k]), hi = std::max(hi, x.features[k]);
        const double range = hi > lo ? hi - lo : 1.0;
        model.scale[k] = 1.0 / range;
        model.offset[k] = -lo / range;
    }
    const int n = kGlyphFeatures - fixedWeightRows;
    std::vector<std::vector<double>> z;
    for (const Sample& x : samples) {
        std::vector<double> row(kGlyphFeatures);
        for (int k = 0; k < kGlyphFeatures; ++k)
            row[size_t(k)] = x.features[k] * model.scale[k] + model.offset[k];
        z.push_back(row);
    }
    std::vector<double> A(size_t(n) * n, 0.0);
    for (const auto& row : z)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                A[size_t(i) * n + j] += row[size_t(fixedWeightRows + i)] * row[size_t(fixedWeightRows + j)];
    for (int i = 0; i < n; ++i)
        A[size_t(i) * n + i] += kRidge;
    for (int c = 0; c < kGlyphClasses; ++c) {
        std::vector<double> b(size_t(n), 0.0);
        for (size_t m = 0; m < samples.size(); ++m) {
            double target = (samples[m].label == c ? 1.0 : -1.0) + model.bias[c];
            for (int k = 0; k < fixedWeightRows; ++k)
                target -= model.weights[k][c] * z[m][size_t(k)];
            for (int i = 0; i < n; ++i)
                b[size_t(i)] += target * z[m][size_t(fixedWeightRows + i)];
        }
        const std::vector<double> w = Solve(A, b, n);
        for (int i = 0; i < n; ++i)
            model.weights[fixedWeightRows + i][c] = w[size_t(i)];
    }
}

// For each class, how many of its samples the model answers rightly (no class counts as class `noClass`).
void Report(const char* what, const TGlyphModel& model, const std::vector<Sample>& samples, int noClass) {
    CGlyphClassifier classifier(model);
    int right[kGlyphClasses] = {}, total[kGlyphClasses] = {};
    for (const Sample& x : samples) {
        int answer = classifier.Score(x.features, nullptr, nullptr);
        if (answer < 0)
            answer = noClass;
        ++total[x.label];
        right[x.label] += answer == x.label;
    }
    std::printf("%s, unseen samples right per class:", what);
    for (int c = 0; c < kGlyphClasses; ++c)
        std::printf(" '%c' %d/%d", model.codes[c], right[c], total[c]);
    std::printf("\n");
}

void WriteArray(FILE* out, const char* name, const double* values, int count) {
    std::fprintf(out, "constexpr double %s[%d] = {\n", name, count);
    for (int i = 0; i < count; ++i)
        std::fprintf(out, "%s%.9g,%s", i % 6 == 0 ? "    " : " ", values[i],
                     i % 6 == 5 || i == count - 1 ? "\n" : "");
    std::fprintf(out, "};\n");
}

void WriteModel(FILE* out, const char* prefix, const TGlyphModel& m) {
    std::vector<double> weights;
    for (const auto& row : m.weights)
        weights.insert(weights.end(), row.begin(), row.end());
    WriteArray(out, (std::string(prefix) + "Scale").c_str(), m.scale.data(), kGlyphFeatures);
    WriteArray(out, (std::string(prefix) + "Offset").c_str(), m.offset.data(), kGlyphFeatures);
    WriteArray(out, (std::string(prefix) + "Weights").c_str(), weights.data(), int(weights.size()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: glyphtrain FONT.ttf OUT.inc\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QString fontPath = QString::fromLocal8Bit(argv[1]);
    if (!QRawFont(fontPath, 20).isValid()) {
        std::fprintf(stderr, "glyphtrain: cannot load the font %s\n", argv[1]);
        return 1;
    }
    constexpr unsigned kTrainSeed = 1, kTestSeed = 2;
    constexpr int kTrainCount = 3000, kTestCount = 1000;
    const Maker grace = [&](std::mt19937& r, Sample* s) { return GraceSample(fontPath, r, s); };
    const Maker area = [&](std::mt19937& r, Sample* s) { return AreaSample(fontPath, r, s); };

    // The fixed values: biases, the first scales and offsets, and the first weight rows.
    TGlyphModel graceModel = UntrainedGraceNoteModel();
    TGlyphModel areaModel = UntrainedAreaModel();
    Train(graceModel, kGraceFixedScales, kGraceFixedWeightRows, Collect(grace, kTrainSeed, kTrainCount));
    Train(areaModel, kAreaFixedScales, kAreaFixedWeightRows, Collect(area, kTrainSeed, kTrainCount));
    // A grace-note answer of no class counts as a grace note of the first kind; an area's as no sign.
    Report("grace notes", graceModel, Collect(grace, kTestSeed, kTestCount), 1);
    Report("areas", areaModel, Collect(area, kTestSeed, kTestCount), 2);

    FILE* out = std::fopen(argv[2], "w");
    if (!out) {
        std::fprintf(stderr, "glyphtrain: cannot write %s\n", argv[2]);
        return 1;
    }
    std::fprintf(out,
                 "// The trained values of the glyph classifiers, written by tools/glyphtrain from the music "
                 "font.\n// Do not edit: run the tool again.\n");
    WriteModel(out, "kGraceNote", graceModel);
    WriteModel(out, "kArea", areaModel);
    const bool written = std::fclose(out) == 0;
    return written ? 0 : 1;
}
