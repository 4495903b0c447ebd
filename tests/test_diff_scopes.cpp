// nuvrel-outline --symbols --scopes --json against tests/scopes_model.py (python3's own
// `ast` walked by real nesting) over the whole standard library of this machine and over
// tests/outline_fixtures.

#include "model_differential.h"

class TestDiffScopes : public QObject {
    Q_OBJECT

private slots:
    void standardLibrary_data() { differential.addRows(); }
    void standardLibrary() { differential.runRow(); }
    void cleanupTestCase() { differential.checkCorpusCompared(); }

private:
    ModelDifferential differential{{QStringLiteral("--symbols"), QStringLiteral("--scopes"),
                                    QStringLiteral("--json")},
                                   QStringLiteral("scopes_model.py"), 400};
};

int main(int argc, char *argv[])
{
    ModelDifferential::allowLongRows();
    TestDiffScopes test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_diff_scopes.moc"
