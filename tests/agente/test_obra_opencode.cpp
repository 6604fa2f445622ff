// ctest-labels: qualidade motor integracao
// ctest-timeout: 400
// The work after a build turn with the real agent program offline, behind node and the bundled
// copy as the application starts it, in a project of the web
// template: the quality gate approves, the shipped preview script makes the icon and the cover
// through the fake image route, the harvest saves a skill and the notes write CLAUDE.md, in
// that order, the side prompts with the short model of the turn's level (or of the remote
// default for "auto").
#include "agente/motor/motor.h"
#include "base/costuras.h"
#include "caminhos_de_teste.h"
#include "fakes/modelo_falso.h"
#include "fakes/servico_falso.h"
#include "nucleo/config_remota.h"
#include "nucleo/guardar.h"
#include "support/ambiente_teste.h"
#include "support/componentes.h"
#include "support/config_remota_teste.h"
#include "support/esperar.h"
#include "support/ferramentas_falsas.h"
#include "support/opencode_offline.h"
#include "support/partida_teste.h"
#include "support/permitir_tudo.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

QString compacto(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Records its calls; the build leaves a page in dist/.
constexpr auto npmFalso = R"sh(#!/bin/sh
PATH=/usr/bin:/bin
echo "$*" >> "$(dirname "$0")/npm.log"
if [ "$1" = run ]; then
  mkdir -p dist && cat index.html > dist/index.html
fi
echo "built"
exit 0
)sh";

const QJsonObject descricao{{u"simbolo"_s, u"a tally counter"_s},
                            {u"cor1"_s, u"#1a2b3c"_s},
                            {u"cor2"_s, u"#4d5e6f"_s},
                            {u"nome"_s, u"Contador"_s},
                            {u"frase"_s, u"Conta coisas."_s},
                            {u"cena"_s, u"A wooden desk with a hand tally counter and notes"_s}};

const QString skill = u"---\nname: contador-com-localstorage\ndescription: Use when ...\n---\n"
                      u"# Contador\nGuarde o valor no localStorage.\n"_s;
const QString notas = u"## App\nUm contador com um botão de somar, feito para testar a memória "
                      u"do projeto depois de uma obra.\n"_s;

// The text of the request's last user message: the agent sends the whole session each time.
QString ultimoDoUsuario(const QJsonObject& pedido) {
    QString r;
    for (const QJsonValue& m : pedido[u"messages"_s].toArray()) {
        if (m[u"role"_s].toString() != u"user"_s)
            continue;
        r.clear();
        const QJsonValue c = m[u"content"_s];
        if (c.isString())
            r = c.toString();
        for (const QJsonValue& parte : c.toArray())
            r += parte[u"text"_s].toString();
    }
    return r;
}

void copiarPasta(const QString& de, const QString& para) {
    QDirIterator it(de, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        escreverArquivo(para + u'/' + QDir(de).relativeFilePath(f), lerArquivo(f));
    }
}

} // namespace

class TestObraOpencode : public QObject {
    Q_OBJECT
private slots:
    void init() {
        TV_EXIGIR(Componentes::faltaOAgente());
        TV_EXIGIR(Componentes::falta(u"node"_s, u"nodejs"_s));
        Guardar::fechar();
    }
    void cleanup() {
        Guardar::fechar();
        restaurarConfigRemota();
    }
    void obraInteira_data();
    void obraInteira();
};

void TestObraOpencode::obraInteira_data() {
    QTest::addColumn<QString>("nivel");
    QTest::addColumn<QString>("curto");
    QTest::newRow("equilibrado") << u"equilibrado"_s << u"equilibrado-curto"_s;
    QTest::newRow("auto") << u"auto"_s << u"maximo-curto"_s;
}

void TestObraOpencode::obraInteira() {
    QFETCH(QString, nivel);
    QFETCH(QString, curto);
    AmbienteTeste amb;
    OpencodeOffline::semSaidaParaFora(amb);
    FerramentasFalsas ferramentas(amb);
    escreverArquivo(ferramentas.bin() + u"/npm"_s, npmFalso, true);
    ferramentas.reconferir();
    ServicoFalso servico;
    ModeloFalso modelo(servico);
    servico.imitarServico();
    servico.usarComoServico();
    // Node with the bundled copy in front of the pinned agent, as the application starts it.
    prepararPartidaNaCopia(amb, OpencodeOffline::programa());
    // The shipped preview script, for node too (the start's own look-ups find nothing else).
    escreverArquivo(
        amb.raiz() + u"/assets/previa/previa-mcp.mjs"_s,
        lerArquivo(QStringLiteral(TOLVENDO_SOURCE_DIR "/assets/previa/previa-mcp.mjs")));
    costuras().urlDaImagem =
        servico.url().toString() + QString::fromLatin1(ServicoFalso::caminhoDaImagem);
    aguardar(ConfigRemota::gravar(
        ConfigRemota::doJson({{u"gerar_imagem"_s, QJsonObject{{u"ativo"_s, true}}},
                              {u"modelo_padrao"_s, u"maximo"_s}})));

    QString projeto = amb.raiz() + u"/projeto"_s;
    copiarPasta(QStringLiteral(TOLVENDO_SOURCE_DIR "/assets/molde"), projeto);
    projeto = QFileInfo(projeto).canonicalFilePath();

    const QString turno = nivel == u"auto"_s ? u"maximo"_s : nivel;
    modelo.enfileirar(RespostaModelo::comFerramenta(
                          u"write"_s, {{u"filePath"_s, projeto + u"/src/App.tsx"_s},
                                       {u"content"_s, u"export default function App() { return "
                                                      u"<button>+1</button> }\n"_s}}),
                      turno);
    modelo.enfileirar(RespostaModelo::deTexto(u"Fiz o contador."_s), turno);
    modelo.aoPedir([](const QJsonObject& pedido) -> std::optional<RespostaModelo> {
        const QString usuario = ultimoDoUsuario(pedido);
        if (ModeloFalso::mensagensDe(pedido, u"user"_s).contains(u"Review it now."_s))
            return RespostaModelo::deTexto(u"{\"problemas\": []}"_s);
        if (ModeloFalso::mensagensDe(pedido, u"system"_s).contains(u"You design app icons."_s))
            return RespostaModelo::deTexto(compacto(descricao));
        if (usuario.contains(u"[Platform note] Skill harvest."_s))
            return RespostaModelo::deTexto(skill);
        if (usuario.contains(u"[Platform note] Project memory."_s))
            return RespostaModelo::deTexto(notas);
        return std::nullopt;
    });
    modelo.definirPadrao(RespostaModelo::deTexto(u"Título"_s));

    Motor motor(projeto, u"p1"_s, u"pt"_s, false);
    permitirTudo(motor);
    aguardar(motor.enviar(u"Faça um contador"_s, {}, {}, u"auto"_s, std::nullopt, nivel), 300000);
    QStringList r{u"steps:"_s};
    QStringList passos;
    for (const Passo& p : motor.passos()) {
        r << compacto(p.paraJson());
        if (p.tipo == TipoPasso::qualidade || p.tipo == TipoPasso::nota)
            passos << p.texto;
    }
    r << u"reply: "_s + motor.transcricao().resposta() << u"trail:"_s << motor.trilha();
    const QString estado = r.join(u'\n');

    // The steps in the order of the pieces.
    QStringList depois;
    for (const QString& p : passos.mid(passos.indexOf(u"aprovado"_s)))
        depois << p.section(u'|', 0, 0);
    QVERIFY2(depois ==
                 (QStringList{u"aprovado"_s, u"icone_rodando"_s, u"icone"_s, u"capa_rodando"_s,
                              u"capa"_s, u"skill:contador-com-localstorage"_s, u"memoria"_s}),
             qPrintable(estado));
    QVERIFY2(passos.contains(u"build"_s), qPrintable(estado));
    const QJsonObject registro =
        QJsonDocument::fromJson(lerArquivo(projeto + u"/.tolvendo/qualidade.json"_s)).object();
    QCOMPARE(registro[u"aprovado"_s], QJsonValue(true));
    for (const QString& f :
         {u"public/icone-512.png"_s, u"public/apple-touch-icon.png"_s, u"public/capa.jpg"_s})
        QVERIFY2(QFileInfo::exists(projeto + u'/' + f), qPrintable(f + u'\n' + estado));
    QVERIFY2(lerArquivo(projeto + u"/CLAUDE.md"_s)
                 .startsWith("<!-- Tolvendo: memória do projeto, reescrita no fim de cada obra "
                             "-->\n\n## App\n"),
             qPrintable(estado));
    QCOMPARE(servico.dados().skills.size(), 1);
    const QStringList npm = QString::fromUtf8(lerArquivo(ferramentas.bin() + u"/npm.log"_s))
                                .split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(npm.contains(u"install --no-audit --no-fund"_s) && npm.contains(u"run build"_s),
             qPrintable(npm.join(u'\n')));

    // Both side prompts reached the model through the agent with the short model.
    QStringList lados;
    for (const QJsonObject& p : modelo.pedidosDe(curto)) {
        const QString usuario = ultimoDoUsuario(p);
        if (usuario.contains(u"Skill harvest."_s))
            lados << u"colheita"_s;
        else if (usuario.contains(u"Project memory."_s))
            lados << u"notas"_s;
    }
    QVERIFY2(lados == (QStringList{u"colheita"_s, u"notas"_s}), qPrintable(estado));
    QCOMPARE(motor.transcricao().resposta(), u"Fiz o contador."_s);
    aguardar(motor.fechar());
}

QTEST_GUILESS_MAIN(TestObraOpencode)
#include "test_obra_opencode.moc"
