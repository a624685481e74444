// zazdump FILE: lists the header and the records of a ZAZ file, with the decoded bodies of the kinds the
// program knows. Exit status 0 for a well-formed file, 1 for a damaged one, 2 when it cannot be read.
#include "tools/zazdump/ZazDump.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <iostream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: zazdump FILE\n";
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::cerr << "zazdump: cannot open " << argv[1] << "\n";
        return 2;
    }
    const QByteArray raw = file.readAll();
    const std::vector<uint8_t> bytes(raw.begin(), raw.end());
    return DumpZaz(bytes, std::cout) ? 0 : 1;
}
