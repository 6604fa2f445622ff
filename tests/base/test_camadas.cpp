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

// The folders of ui/ and telas/, each with the folders of its own floor that it builds on.
const QHash<QString, QStringList>& pastas() {
    static const QHash<QString, QStringList> tabela{
        {u"ui/controles"_s, {}},
        // The step list and the message view lay their text and chips out with the overlay's
        // plain text and row layout.
        {u"ui/conversa"_s, {u"ui/controles"_s, u"ui/voz"_s}},
        {u"ui/voz"_s, {u"ui/controles"_s}},
        {u"ui/estilos"_s, {u"ui/controles"_s}},
        {u"ui/assistente"_s, {u"ui/controles"_s}},
        {u"ui/recados"_s, {u"ui/controles"_s}},
        {u"ui/atualizacao"_s, {u"ui/controles"_s}},
        {u"telas/comum"_s, {}},
        {u"telas/casca"_s, {u"telas/comum"_s}},
        {u"telas/projeto"_s, {u"telas/comum"_s, u"telas/casca"_s}},
        {u"telas/projeto_do_site"_s, {u"telas/comum"_s, u"telas/casca"_s, u"telas/projeto"_s}},
        {u"telas/inicio"_s, {u"telas/comum"_s, u"telas/casca"_s, u"telas/projeto"_s}},
        {u"telas/entrar"_s, {u"telas/comum"_s, u"telas/casca"_s}},
        {u"telas/projetos"_s, {u"telas/comum"_s, u"telas/casca"_s}},
        {u"telas/maquina"_s, {u"telas/comum"_s, u"telas/casca"_s}},
        {u"telas/uso"_s, {u"telas/comum"_s, u"telas/casca"_s}},
        {u"telas/conta"_s, {u"telas/comum"_s, u"telas/casca"_s}},
        {u"telas/lojas"_s, {u"telas/comum"_s, u"telas/casca"_s}},
    };
    return tabela;
}

bool divididoEmPastas(const QString& andar) {
    return andar == u"ui"_s || andar == u"telas"_s;
}

struct Violacao {
    QString arquivo;
    int linha;
    QString texto;
};

// Why `relativo` cannot include `alvo` (both lib-relative), or empty when it may.
QString impedimento(const QString& relativo, const QString& alvo) {
    const QString andar = relativo.section(u'/', 0, 0);
    const QString andarDoAlvo = alvo.section(u'/', 0, 0);
    if (!andares().contains(andarDoAlvo) || andares().value(andarDoAlvo) > andares().value(andar))
        return u"points up"_s;
    if (andarDoAlvo != andar || !divididoEmPastas(andar))
        return {};
    const QString pasta = relativo.section(u'/', 0, 1);
    const QString pastaDoAlvo = alvo.section(u'/', 0, 1);
    if (pastaDoAlvo == pasta || pastas().value(pasta).contains(pastaDoAlvo))
        return {};
    return u"%1 does not build on %2"_s.arg(pasta, pastaDoAlvo);
}

// Every include in lib/ that points above its file's floor, at an unknown folder, or across the
// folders of ui/ and telas/ against their order; and every file of those two not in a folder.
QList<Violacao> violacoes(const QString& raiz) {
    static const QRegularExpression inclusao(uR"re(^\s*#\s*include\s+"([^"]+/[^"]+)")re"_s);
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
        if (divididoEmPastas(andar)) {
            if (relativo.count(u'/') < 2) {
                achadas << Violacao{relativo, 0, u"not in a folder by idea"_s};
                continue;
            }
            if (!pastas().contains(relativo.section(u'/', 0, 1))) {
                achadas << Violacao{relativo, 0, u"folder not listed with what it builds on"_s};
                continue;
            }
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
            const QString porque = impedimento(relativo, m.captured(1));
            if (!porque.isEmpty())
                achadas << Violacao{relativo, numero, linha.trimmed() + u" ("_s + porque + u')'};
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

    // Inside ui/ and telas/: a loose file, an unlisted folder, and a folder reaching one it does
    // not build on are caught; a folder reaching what it builds on, or a lower floor, is not.
    void pegaPastasForaDeOrdem() {
        QTemporaryDir dir;
        for (const char* p : {"ui/controles", "ui/conversa", "ui/outra", "telas/casca"})
            QDir(dir.path()).mkpath(QString::fromLatin1(p));
        auto gravar = [&](const QString& nome, const QByteArray& texto) {
            QFile f(dir.path() + u'/' + nome);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(texto);
        };
        gravar(u"ui/solto.h"_s, "");
        gravar(u"ui/outra/a.h"_s, "");
        gravar(u"ui/controles/b.cpp"_s, "#include \"nucleo/cores.h\"\n#include \"ui/conversa/c.h\"\n");
        gravar(u"ui/conversa/c.cpp"_s, "#include \"ui/controles/b.h\"\n#include \"ui/conversa/c.h\"\n");
        gravar(u"telas/casca/d.cpp"_s,
               "#include \"ui/conversa/c.h\"\n#include \"telas/projeto/e.h\"\n");
        QStringList vistas;
        for (const Violacao& v : violacoes(dir.path()))
            vistas << u"%1:%2"_s.arg(v.arquivo).arg(v.linha);
        vistas.sort();
        QCOMPARE(vistas, (QStringList{u"telas/casca/d.cpp:2"_s, u"ui/controles/b.cpp:2"_s,
                                      u"ui/outra/a.h:0"_s, u"ui/solto.h:0"_s}));
    }
};

QTEST_GUILESS_MAIN(TestCamadas)
#include "test_camadas.moc"
