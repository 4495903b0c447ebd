// The scans that have an SSE2 form and a portable one (the lexer's, the UTF-8 check, the
// analysis's unit scans) give the same index from every place in a text: over every byte
// and every UTF-16 unit in every lane of a block, and over the standard library. The
// build uses one form (python/scan_simd.h); this test calls both.

#include "analysis/unit_scan.h"
#include "python/byte_scan.h"
#include "oracle_required.h"

#include <QDirIterator>
#include <QFile>
#include <QtTest>

#include <algorithm>

namespace {

#if defined(NUVREL_HAVE_SSE2)

// How far past its start a scan is looked at: a few blocks and a tail, whatever the lanes.
const int kWindow = 40;

// The first place where the two forms of a scan disagree over `bytes` and `units`, from
// every starting index to kWindow after it; empty when they agree everywhere.
QString disagreement(const QByteArray &bytes, const QString &units)
{
    const char *s = bytes.constData();
    const auto size = static_cast<std::uint32_t>(bytes.size());
    const auto at = [](const char *scan, qint64 i, qint64 portable, qint64 sse2) {
        return QStringLiteral("%1 from %2: portable %3, SSE2 %4")
            .arg(QLatin1String(scan))
            .arg(i)
            .arg(portable)
            .arg(sse2);
    };
    for (std::uint32_t i = 0; i <= size; ++i) {
        const std::uint32_t n = std::min(size, i + kWindow);
        std::uint32_t p = py::scan::portable::skipIdentChars(s, i, n);
        std::uint32_t v = py::scan::sse2::skipIdentChars(s, i, n);
        if (p != v)
            return at("skipIdentChars", i, p, v);
        p = py::scan::portable::skipSpaces(s, i, n);
        v = py::scan::sse2::skipSpaces(s, i, n);
        if (p != v)
            return at("skipSpaces", i, p, v);
        if (i + 16 > n)
            continue;
        p = analysis::portable::utf8LineBoundaryCandidates(s + i);
        v = analysis::sse2::utf8LineBoundaryCandidates(s + i);
        if (p != v)
            return at("utf8LineBoundaryCandidates", i, p, v);
        const auto *u = reinterpret_cast<const unsigned char *>(s + i);
        p = analysis::portable::isAscii16(u);
        v = analysis::sse2::isAscii16(u);
        if (p != v)
            return at("isAscii16", i, p, v);
    }
    const auto *t = reinterpret_cast<const char16_t *>(units.constData());
    for (int i = 0; i <= units.size(); ++i) {
        const int m = std::min(units.size(), i + kWindow);
        int p = analysis::portable::skipBelowLineBoundaries(t, i, m);
        int v = analysis::sse2::skipBelowLineBoundaries(t, i, m);
        if (p != v)
            return at("skipBelowLineBoundaries", i, p, v);
        p = analysis::portable::findEitherUnit(t, i, m, u'\n', u'=');
        v = analysis::sse2::findEitherUnit(t, i, m, u'\n', u'=');
        if (p != v)
            return at("findEitherUnit", i, p, v);
    }
    return QString();
}

#endif

}  // namespace

class TestScans : public QObject {
    Q_OBJECT

private slots:
    void formsAgree_data();
    void formsAgree();
    void formsAgreeOverTheStandardLibrary();
};

void TestScans::formsAgree_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("units");

    // Each value after runs of 0 to 17 bytes that a scan goes past, so that it falls in
    // every lane of a block and in the tail after the last block.
    QByteArray bytes;
    for (const char fill : {'a', ' ', '\x7f', '\x80'}) {
        for (int value = 0; value < 256; ++value) {
            for (int before = 0; before <= 17; ++before)
                bytes += QByteArray(before, fill) + char(value);
        }
    }
    QTest::newRow("every byte in every lane (the lexer's table)")
        << bytes << QString::fromLatin1(bytes);

    QString units;
    for (int value = 0; value < 0x10000; ++value)
        units += QString(value % 10, QLatin1Char('a')) + QChar(char16_t(value));
    QTest::newRow("every UTF-16 unit in every lane") << units.toUtf8() << units;
}

void TestScans::formsAgree()
{
#if defined(NUVREL_HAVE_SSE2)
    QFETCH(QByteArray, bytes);
    QFETCH(QString, units);
    const QString problem = disagreement(bytes, units);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
#else
    QSKIP("no SSE2 on this processor: the portable scans are the only ones");
#endif
}

void TestScans::formsAgreeOverTheStandardLibrary()
{
#if defined(NUVREL_HAVE_SSE2)
    QDirIterator it(QStringLiteral("/usr/lib/python3.11"), {QStringLiteral("*.py")},
                    QDir::Files, QDirIterator::Subdirectories);
    int compared = 0;
    while (it.hasNext()) {
        QFile file(it.next());
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QByteArray bytes = file.readAll();
        const QString problem = disagreement(bytes, QString::fromUtf8(bytes));
        QVERIFY2(problem.isEmpty(), qPrintable(file.fileName() + QStringLiteral(": ") + problem));
        ++compared;
    }
    if (compared == 0)
        SKIP_OR_FAIL("no Python standard library here");
#else
    QSKIP("no SSE2 on this processor: the portable scans are the only ones");
#endif
}

QTEST_APPLESS_MAIN(TestScans)
#include "test_scans.moc"
