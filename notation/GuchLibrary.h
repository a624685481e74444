#pragma once
// The guitar-chord library: the program's ordered list of known chords, each a name with one diagram; a
// name may have several diagrams, one of them marked primary. It lives in the user's file "Brevisto4.GCL",
// the default file "chords.dat" that comes with the program, and a built-in set.
//
// Library file, little-endian: "glib", version (3), record count n, then n 56-byte records. Versions 1
// and 2 hold 70-byte records whose last 56 bytes are the record; version 1 stores barre rows one too high.
// A file found damaged or foreign is never written over: the library says so once and keeps what it had.
#include "notation/GuitarChordData.h"

#include <cstdint>
#include <string>
#include <vector>

class CGuitarChordChunk;

class CGuchLibrary {
public:
    static constexpr char kUserFileName[] = "Brevisto4.GCL";
    static constexpr char kDefaultFileName[] = "chords.dat";
    static constexpr uint32_t kVersion = 3;
    static constexpr size_t kHeaderSize = 12;
    static constexpr size_t kOldRecordSize = 70;
    // Message ids.
    static constexpr unsigned kStringCantLoad = 160;
    static constexpr unsigned kStringNotLibrary = 161;
    static constexpr unsigned kStringDamagedKept = 64810;

    // The user file, else the default file; the count, or -1 with message 160 when neither loads.
    int Load();
    // The default file; -1 with message 160 when it does not load.
    int LoadDefault();
    // Replaces the chords with a file's; the count read, or -1 with the library as it was (a foreign file
    // puts the built-in chords in place first).
    int ReadLibrary(const std::string& path);
    // The whole library, replacing the file only once everything was written; false (with a message) on
    // failure or when the file was found damaged by this library.
    bool WriteLibrary(const std::string& path);
    // The built-in chords of a resource (the program has one); the count, or -1 with the library as it
    // was.
    static constexpr int kBuiltInResource = 73;
    int LoadBuiltIn(int resourceId = kBuiltInResource);

    int GetChord(int index, CGuitarChordChunk& chord) const;
    int FindChord(const CGuitarChordChunk* chord, int start) const;
    int FindExact(const CGuitarChordChunk& chord) const;
    int Append(const CGuitarChordChunk& chord);
    int Replace(int index, const CGuitarChordChunk& chord);
    void Sort();
    int SetPrimary(int index);
    int CountVariants(int index, int& position) const;
    // Lowers every barre row by one (0 stays 0).
    void ShiftTies();

    static int CompareLabels(const CGuitarChordData* a, const CGuitarChordData* b);
    static int CompareDiagrams(const CGuitarChordData& a, const CGuitarChordData& b);
    static int CompareForSort(const CGuitarChordData& a, const CGuitarChordData& b);

    int GetSize() const { return static_cast<int>(chords_.size()); }
    bool IsEmpty() const { return chords_.empty(); }
    const CGuitarChordData& GetAt(int index) const { return chords_.at(size_t(index)); }
    void RemoveAt(int index);
    void RemoveAll() { chords_.clear(); }
    const std::vector<CGuitarChordData>& Chords() const { return chords_; }
    // The file last found damaged or foreign by ReadLibrary; empty when none.
    const std::string& DamagedPath() const { return damagedPath_; }

private:
    void ReportDamaged(const std::string& path, unsigned message);

    std::vector<CGuitarChordData> chords_;
    std::string damagedPath_;
};

// Where the user's library and the program's default library are; empty when there is no such folder.
std::string GetUserChordLibraryPath();
std::string GetDefaultChordLibraryPath();
