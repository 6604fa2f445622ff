// ctest-labels: base
// The floors of lib/ point one way: a file includes only its own floor and those below.
#include "caminhos_de_teste.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Lower number, lower floor. base and plataforma stand beside each other.
const QHash<QString, int>& andares() {
    static const QHash<QString, int> tabela{
        {u"base"_s, 0},  {u"plataforma"_s, 0}, {u"maquina"_s, 1}, {u"nucleo"_s, 2},
        {u"dados"_s, 3}, {u"agente"_s, 4},     {u"voz"_s, 5},     {u"atualizacao"_s, 5},
        {u"ui"_s, 6},    {u"telas"_s, 7},      {u"main"_s, 8},
    };
    return tabela;
}

struct Violacao {
    QString arquivo;
    int linha;
    QString texto;
};

// Every include in lib/ that points above its file's floor, or at an unknown folder.
QList<Violacao> violacoes(const QString& raiz) {
    static const QRegularExpression inclusao(uR"(^\s*#\s*include\s+"([^/"]+)/)"_s);
    static const QRegularExpression widget(
        uR"(^\s*#\s*include\s+<(QtWidgets/)?Q(Widget|Dialog|Label|PushButton|Layout|MainWindow|Application)\b)"_s);
    QList<Violacao> achadas;
    QDirIterator it(raiz, {u"*.h"_s, u"*.cpp"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString caminho = it.next();
        const QString relativo = caminho.mid(raiz.size() + 1);
        const QString andar = relativo.section(u'/', 0, 0);
        if (!andares().contains(andar)) {
            achadas << Violacao{relativo, 0, u"folder is not a floor"_s};
            continue;
        }
        QFile f(caminho);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        int numero = 0;
        while (!f.atEnd()) {
            const QString linha = QString::fromUtf8(f.readLine());
            ++numero;
            if (andares().value(andar) < andares().value(u"ui"_s) && widget.match(linha).hasMatch())
                achadas << Violacao{relativo, numero,
                                    linha.trimmed() + u" (widgets live in ui/ and above)"_s};
            const auto m = inclusao.match(linha);
            if (!m.hasMatch())
                continue;
            const QString alvo = m.captured(1);
            if (!andares().contains(alvo) || andares().value(alvo) > andares().value(andar))
                achadas << Violacao{relativo, numero, linha.trimmed()};
        }
    }
    return achadas;
}

} // namespace

class TestCamadas : public QObject {
    Q_OBJECT
private slots:
    void incluiSoAndaresDeBaixo() {
        const QList<Violacao> achadas = violacoes(QStringLiteral(TOLVENDO_SOURCE_DIR "/lib"));
        QStringList texto;
        for (const Violacao& v : achadas)
            texto << u"%1:%2: %3"_s.arg(v.arquivo).arg(v.linha).arg(v.texto);
        QVERIFY2(achadas.isEmpty(), qPrintable(u"includes pointing up:\n"_s + texto.join(u'\n')));
    }

    // The check itself: a lower floor reaching up is caught, a higher one reaching down is not.
    void pegaUmaInclusaoParaCima() {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(u"nucleo"_s);
        QDir(dir.path()).mkpath(u"agente"_s);
        auto gravar = [&](const QString& nome, const QByteArray& texto) {
            QFile f(dir.path() + u'/' + nome);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(texto);
        };
        gravar(u"nucleo/a.cpp"_s, "#include \"base/erro.h\"\n#include \"agente/motor.h\"\n");
        gravar(u"agente/b.cpp"_s, "#include \"nucleo/api.h\"\n#include <QWidget>\n");
        const QList<Violacao> achadas = violacoes(dir.path());
        QCOMPARE(achadas.size(), 2);
        QStringList vistas;
        for (const Violacao& v : achadas)
            vistas << u"%1:%2"_s.arg(v.arquivo).arg(v.linha);
        vistas.sort();
        QCOMPARE(vistas, (QStringList{u"agente/b.cpp:2"_s, u"nucleo/a.cpp:2"_s}));
    }
};

QTEST_GUILESS_MAIN(TestCamadas)
#include "test_camadas.moc"
