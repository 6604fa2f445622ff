// ctest-labels: qualidade motor
// The app's icon and cover made by the shipped preview script, run with Node from the engine's
// configuration folder, against the fake service's model and image route.
#include "agente/motor/base_do_motor.h"
#include "agente/motor/depois/icone_e_capa.h"
#include "agente/motor/partida.h"
#include "base/costuras.h"
#include "caminhos_de_teste.h"
#include "fakes/modelo_falso.h"
#include "fakes/servico_falso.h"
#include "nucleo/cofre.h"
#include "nucleo/config_remota.h"
#include "support/ambiente_teste.h"
#include "support/componentes.h"
#include "support/esperar.h"
#include "support/motor_da_imagem.h"
#include "support/partida_teste.h"
#include "support/zip_teste.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Read twice: copied into the project as its starting icon, then compared with the project's
// favicon to prove that the run replaced it.
const QString faviconDoMolde =
    QStringLiteral(TOLVENDO_SOURCE_DIR "/assets/molde/public/favicon.png");

// The model's answer, whose values come back in the checks: simbolo in the icon prompt and trail,
// cor1 in the theme-color tag, both colours in the icon's trail line, and cena in the cover prompt
// and trail. Changing one here means changing those literals too.
const QJsonObject descricao{{u"simbolo"_s, u"a water drop"_s},
                            {u"cor1"_s, u"#1a2b3c"_s},
                            {u"cor2"_s, u"#4d5e6f"_s},
                            {u"nome"_s, u"Gotas"_s},
                            {u"frase"_s, u"Lembra você de beber água."_s},
                            {u"cena"_s, u"A glass of water on a sunny kitchen table"_s}};

// The line breaks and indentation matter: the first test matches the tags added between the title
// and the closing head byte for byte.
const QByteArray pagina = "<!doctype html>\n<html>\n  <head>\n    <title>Gotas</title>\n  </head>\n"
                          "  <body></body>\n</html>\n";

// Keeps only the quality steps, in transcript order, so steps of other types can't shift the
// indexes the tests use.
QStringList passosDe(const BaseDoMotor& motor) {
    QStringList r;
    for (const Passo& p : motor.transcricao().passos())
        if (p.tipo == TipoPasso::qualidade)
            r << p.texto;
    return r;
}

// Text for failure messages: the quality steps on one line, then the trail with one entry per
// line.
QString estado(const BaseDoMotor& motor) {
    return u"steps: "_s + passosDe(motor).join(u", "_s) + u"\ntrail:\n"_s +
           motor.trilha().join(u'\n');
}

// Takes the place of the install seam: it finishes at once with an empty list, so nothing is
// installed during the test.
QCoro::Task<QStringList> jaInstalada() {
    co_return QStringList{};
}

// A product project of the web template with a built page, image generation on and pointed
// at the fake service, a key in the vault, the real node and the engine's configuration
// folder written as a start writes it (the shipped script and its "previa" entry).
struct Bancada {
    // Declaration order counts: modelo is built on servico and projeto takes its path from amb, so
    // both must come first.
    AmbienteTeste amb;
    ServicoFalso servico;
    ModeloFalso modelo{servico};
    QString projeto = amb.raiz() + u"/app"_s;

    Bancada() {
        servico.imitarServico();
        servico.usarComoServico();
        // Set as the default reply, so a model request gets this description whatever its prompt
        // says.
        modelo.definirPadrao(RespostaModelo::deTexto(
            QString::fromUtf8(QJsonDocument(descricao).toJson(QJsonDocument::Compact))));
        escreverArquivo(projeto + u"/package.json"_s, R"({"scripts": {"build": "vite build"}})");
        escreverArquivo(projeto + u"/public/favicon.png"_s, lerArquivo(faviconDoMolde));
        escreverArquivo(projeto + u"/index.html"_s, pagina);
        escreverArquivo(projeto + u"/dist/index.html"_s, pagina);
        const QString node = nodeDoTeste();
        // The node path is captured by value because the seam outlives this constructor. Any other
        // program name, or an empty path, gives nullopt.
        costuras().acharPrograma = [node](QString nome) -> QCoro::Task<std::optional<QString>> {
            co_return nome == u"node"_s && !node.isEmpty() ? std::optional(node) : std::nullopt;
        };
        costuras().instalarPonte = jaInstalada;
        costuras().urlDaImagem =
            servico.url().toString() + QString::fromLatin1(ServicoFalso::caminhoDaImagem);
        aguardar(Cofre::gravar(u"chave_proxy"_s, u"tv_chave-de-teste"_s));
        aguardar(ConfigRemota::gravar(
            ConfigRemota::doJson({{u"gerar_imagem"_s, QJsonObject{{u"ativo"_s, true}}}})));
    }
    // Writes back a default configuration, so that image generation doesn't stay switched on after
    // the test.
    ~Bancada() { aguardar(ConfigRemota::gravar(ConfigRemota())); }
};

} // namespace

class TestIconePrevia : public QObject {
    Q_OBJECT
private slots:
    void init() { TV_EXIGIR(Componentes::falta(u"node"_s, u"nodejs"_s)); }
    void iconeECapaDeVerdade();
    void servicoDeImagemRecusa();
};

void TestIconePrevia::iconeECapaDeVerdade() {
    Bancada b;
    MotorDaImagem motor(b.projeto, u"p1"_s);
    // Must come before the icon and the cover: it puts the preview script in the configuration
    // folder, which the next check confirms.
    aguardar(motor.partida.escreverConfig(u"tv_chave-de-teste"_s));
    QVERIFY2(QFileInfo::exists(*motor.partida.pastaConfig() + u"/previa-mcp.mjs"_s),
             qPrintable(estado(motor.base)));

    aguardar(motor.imagem.fazerIcone(u"Um app para beber água"_s));
    aguardar(motor.imagem.fazerCapa(u"Um app para beber água"_s));
    const QString visto = estado(motor.base);
    const QStringList passos = passosDe(motor.base);
    // Checked before the list is indexed; QVERIFY2 leaves the test on failure, so passos[3] is
    // never read out of range.
    QVERIFY2(passos.size() == 4, qPrintable(visto));
    QCOMPARE(passos[0], u"icone_rodando"_s);
    // The last field is a size in KB that can't be zero: "icone|3|42" passes, "icone|3|0" doesn't.
    QVERIFY2(QRegularExpression(u"^icone\\|3\\|[1-9]\\d*$"_s).match(passos[1]).hasMatch(),
             qPrintable(visto));
    QCOMPARE(passos[2], u"capa_rodando"_s);
    QVERIFY2(QRegularExpression(u"^capa\\|[1-9]\\d*$"_s).match(passos[3]).hasMatch(),
             qPrintable(visto));

    const QString publico = b.projeto + u"/public/"_s;
    // A missing or undecodable file loads as a null image of size 0x0, so the size comparison
    // covers those cases too.
    QCOMPARE(QImage(publico + u"icone-512.png"_s).size(), QSize(512, 512));
    QVERIFY(QFileInfo::exists(publico + u"apple-touch-icon.png"_s));
    QCOMPARE(QImage(publico + u"capa.jpg"_s, "JPEG").size(), QSize(1536, 1024));
    // The template's favicon was replaced: the next turn needs no icon.
    QVERIFY(lerArquivo(publico + u"favicon.png"_s) != lerArquivo(faviconDoMolde));
    // Both the source page and the already built one must carry the tags, in this order and
    // directly before the closing head.
    for (const QString& arquivo : {u"/index.html"_s, u"/dist/index.html"_s}) {
        const QByteArray html = lerArquivo(b.projeto + arquivo);
        QVERIFY2(
            html.contains("<title>Gotas</title>\n"
                          "    <link rel=\"apple-touch-icon\" href=\"./apple-touch-icon.png\" />\n"
                          "    <meta name=\"theme-color\" content=\"#1a2b3c\" />\n"
                          "  </head>"),
            html.constData());
    }

    // Takes the size out of each step, "42" from "icone|3|42" and "57" from "capa|57", so the
    // trail must report the same number as the step.
    const QString kbIcone = passos[1].section(u'|', 2);
    const QString kbCapa = passos[3].section(u'|', 1);
    QVERIFY2(motor.base.trilha().contains(u"ícone: \"a water drop\" #1a2b3c→#4d5e6f, "_s + kbIcone +
                                          u" KB"_s),
             qPrintable(visto));
    QVERIFY2(
        motor.base.trilha().contains(u"capa: \"A glass of water on a sunny kitchen table\", "_s +
                                     kbCapa + u" KB em public/capa.jpg"_s),
        qPrintable(visto));
    // The image service got both prompts with the key; the model one request.
    const QList<PedidoRecebido> imagens =
        b.servico.pedidosPara(QString::fromLatin1(ServicoFalso::caminhoDaImagem));
    QCOMPARE(imagens.size(), 2);
    QCOMPARE(imagens[0].portador(), std::optional<QByteArray>("tv_chave-de-teste"));
    QVERIFY(imagens[0].json().value(u"prompt"_s).toString().contains(u"glyph of a water drop"_s));
    QVERIFY(imagens[1].json().value(u"prompt"_s).toString().contains(u"sunny kitchen table"_s));
    // One request serves both images: the cover takes its scene from the description already
    // obtained for the icon.
    QCOMPARE(b.modelo.pedidos().size(), 1);
    aguardar(motor.base.fechar());
}

void TestIconePrevia::servicoDeImagemRecusa() {
    Bancada b;
    // Only the image route is replaced, after Bancada has set up the service; the model still
    // answers, so the failure comes from the image request alone.
    b.servico.rota("POST", QString::fromLatin1(ServicoFalso::caminhoDaImagem),
                   RespostaFalsa::json({{u"ok"_s, false}, {u"erro"_s, u"sem_saldo"_s}}, 402));
    MotorDaImagem motor(b.projeto, u"p1"_s);
    aguardar(motor.partida.escreverConfig(u"tv_chave-de-teste"_s));
    // Taken after the configuration is written, so the comparison at the end covers only what the
    // icon and the cover do.
    const QMap<QString, QByteArray> antes = arquivosSob(b.projeto);

    aguardar(motor.imagem.fazerIcone(u"Um app"_s));
    aguardar(motor.imagem.fazerCapa(u"Um app"_s));
    const QString visto = estado(motor.base);
    // A refused icon doesn't stop the cover: each one starts and then ends with its own skipped
    // step.
    QVERIFY2(passosDe(motor.base) == (QStringList{u"icone_rodando"_s, u"icone_pulado"_s,
                                                  u"capa_rodando"_s, u"capa_pulada"_s}),
             qPrintable(visto));
    QVERIFY2(motor.base.trilha().contains(u"ícone: não saiu (segue o do molde)"_s),
             qPrintable(visto));
    QVERIFY2(motor.base.trilha().contains(u"capa: não saiu"_s), qPrintable(visto));
    // Compares paths and contents, so a file added, removed or altered under the project fails the
    // test, including the favicon and both pages.
    QCOMPARE(arquivosSob(b.projeto), antes);
    aguardar(motor.base.fechar());
}

QTEST_GUILESS_MAIN(TestIconePrevia)
#include "test_icone_previa.moc"
