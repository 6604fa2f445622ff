// ctest-labels: motor
// A turn of the real agent program (opencode 1.19.5), recorded line by line by
// test_motor_opencode: it reads a file, writes one, runs a command and reads a missing file.
// The agent announces each tool call with its name alone and an empty input, and sends the
// path or the command only in a later update; the steps must still say what was done.
#include "agente/motor/transcricao.h"
#include "caminhos_de_teste.h"
#include "support/ambiente_teste.h"
#include "support/descrever_passo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// The recorded lines, with this run's project folder in place of the recorded one.
QList<QJsonObject> transcricao(const QString& projeto, const QString& de, const QString& para) {
    QFile f(QStringLiteral(TOLVENDO_TESTS_DIR) + u"/agente/fixtures/opencode_turno.jsonl"_s);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("fixture missing: %s", qPrintable(f.fileName()));
    QList<QJsonObject> r;
    for (const QByteArray& bruta : f.readAll().split('\n')) {
        if (bruta.trimmed().isEmpty())
            continue;
        QString linha = QString::fromUtf8(bruta);
        linha.replace(u"@PASTA_SEM_BARRA@"_s, projeto.mid(1)).replace(u"@PASTA@"_s, projeto);
        if (!de.isEmpty())
            linha.replace(de, para);
        r << QJsonDocument::fromJson(linha.toUtf8()).object();
    }
    return r;
}

} // namespace

class TestTranscricaoTurno : public QObject {
    Q_OBJECT
private slots:
    void turnoDoAgenteReal_data();
    void turnoDoAgenteReal();
};

void TestTranscricaoTurno::turnoDoAgenteReal_data() {
    QTest::addColumn<QString>("de");
    QTest::addColumn<QString>("para");
    QTest::addColumn<QString>("passoDoComando");
    QTest::newRow("como gravado") << QString() << QString() << u"comando cat saida.txt"_s;
    // The same turn had the command been a build: the check runs again on the late command.
    QTest::newRow("comando de build")
        << u"cat saida.txt"_s << u"npm run build"_s << u"build npm run build"_s;
}

void TestTranscricaoTurno::turnoDoAgenteReal() {
    QFETCH(QString, de);
    QFETCH(QString, para);
    QFETCH(QString, passoDoComando);
    AmbienteTeste amb;
    const QString projeto = amb.raiz() + u"/projeto"_s;
    QVERIFY(QDir().mkpath(projeto));

    Transcricao t(projeto, QFileInfo(projeto).canonicalFilePath());
    QStringList vistos; // what the work bar showed, each change once
    int avisos = 0;
    for (const QJsonObject& linha : transcricao(projeto, de, para)) {
        const QJsonObject msg = linha.value("msg"_L1).toObject();
        if (linha.value("de"_L1) != u"agente"_s || msg.value("method"_L1) != u"session/update"_s ||
            msg.contains("id"_L1))
            continue;
        t.aplicar(msg.value("params"_L1).toObject());
        ++avisos;
        if (const auto agora = t.fazendoAgora();
            agora && vistos.value(vistos.size() - 1) != descreverPasso(*agora))
            vistos << descreverPasso(*agora);
    }
    QVERIFY(avisos > 20);

    QStringList passos;
    for (const Passo& p : t.passos())
        passos << descreverPasso(p);
    const QStringList esperados{
        u"pensando Primeiro leio o arquivo."_s,
        u"texto Vou ler as notas.\\n\\n"_s,
        u"lendo notas.txt @notas.txt ✓"_s,
        u"texto Agora escrevo.\\n\\n"_s,
        u"escrevendo saida.txt @saida.txt ✓"_s,
        // The agent names its working folder as the command's location; the folder is not
        // inside itself, so it stays absolute.
        passoDoComando + u" @"_s + projeto + u" ✓"_s,
        u"lendo nao_existe.txt @nao_existe.txt ✗"_s,
        u"texto Pronto: li, escrevi e rodei o comando."_s,
    };
    QCOMPARE(passos, esperados);
    for (const Passo& p : t.passos())
        QCOMPARE(p.ferramenta.has_value(), p.ok.has_value());

    // Before its input arrived each tool step showed the tool's name, then what it did.
    const auto antes = [&](const QString& a, const QString& b) {
        const auto i = vistos.indexOf(a);
        return i >= 0 && vistos.indexOf(b, i) > i;
    };
    QVERIFY2(antes(u"lendo read"_s, u"lendo notas.txt @notas.txt"_s),
             qPrintable(vistos.join(u'\n')));
    QVERIFY2(antes(u"comando bash"_s, passoDoComando + u" @"_s + projeto),
             qPrintable(vistos.join(u'\n')));

    QCOMPARE(t.resposta(),
             u"Vou ler as notas.\n\nAgora escrevo.\n\nPronto: li, escrevi e rodei o comando."_s);
    QCOMPARE(t.respostaAtual(), t.resposta());
    QVERIFY(t.ferramentasAbertas().isEmpty());
    QVERIFY(t.plano().isEmpty()); // this agent sends no plan updates
    QCOMPARE(t.uso(), (UsoDoContexto{std::nullopt, 128000, 12}));
}

QTEST_GUILESS_MAIN(TestTranscricaoTurno)
#include "test_transcricao_turno.moc"
