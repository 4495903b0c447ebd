// nuvrel-outline --json against tests/outline_model.py (python3's own `ast` plus a model of
// the analyser and the tree data) over the whole standard library of this machine and over
// tests/outline_fixtures (line boundaries other than LF, filing oddities).

#include "model_differential.h"

class TestDiffOutline : public QObject {
    Q_OBJECT

private slots:
    void standardLibrary_data() { differential.addRows(); }
    void standardLibrary() { differential.runRow(); }
    void cleanupTestCase() { differential.checkCorpusCompared(); }

private:
    ModelDifferential differential{{QStringLiteral("--json")},
                                   QStringLiteral("outline_model.py"), 200};
};

int main(int argc, char *argv[])
{
    ModelDifferential::allowLongRows();
    TestDiffOutline test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_diff_outline.moc"
