// ctest-labels: qualidade motor
// The project's memory after a build turn: the texts of its two side prompts, the readers of the
// agent's replies, the files on a temporary project (the app's own memory file, the change log
// in the person's), and the engine's side with the scripted fake agent.
#include "agente/acp/acp_cliente.h"
#include "agente/motor/base_do_motor.h"
#include "agente/motor/depois/colheita_e_notas.h"
#include "agente/motor/depois/portao_de_qualidade.h"
#include "agente/motor/depois/testes_da_qualidade.h"
#include "agente/qualidade/controle_de_qualidade.h"
#include "base/erro.h"
#include "base/relogio.h"
#include "fakes/agente_falso.h"
#include "nucleo/guardar.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/partida_teste.h"
#include "support/roteiro_do_agente.h"
#include "support/transporte_acp.h"
#include "support/trilha_teste.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

using F = AgenteFalso;
using CQ = ControleDeQualidade;

// Must equal, character for character, the marker written at the top of the app's own CLAUDE.md.
// NOTAS.md goes without it, so the expected bytes differ by file name.
const QString marca = u"<!-- Tolvendo: memória do projeto, reescrita no fim de cada obra -->"_s;

// A valid rewrite of `n` characters: one section line, the rest filler.
QString notasDe(qsizetype n) {
    // The section line takes 7 characters, so notasDe(80) is those plus 73 of filler, and n must
    // not be below 7. A shorter text is always the beginning of a longer one, which lets
    // notasDe(4000) stand for notasDe(5000) cut at the limit.
    const QString inicio = u"## App\n"_s;
    return inicio + QString(n - inicio.size(), u'x');
}

// The side prompt in session "ses_1" with the short model, saved as "prompt", answered by
// `resposta` (none: no text at all) and ended with `motivo`.
QJsonArray ladoComResposta(const QString& modelo, const std::optional<QString>& resposta,
                           const QString& motivo = u"end_turn"_s) {
    // The script fixes the order: the model is set and acknowledged before the prompt is expected.
    // The prompt is saved under a name so that the closing answer can carry its id.
    QJsonArray r{F::espera({{"method"_L1, u"session/set_config_option"_s},
                            {"params"_L1, QJsonObject{{"sessionId"_L1, u"ses_1"_s},
                                                      {"configId"_L1, u"model"_s},
                                                      {"value"_L1, modelo}}}}),
                 F::responde(),
                 F::espera({{"method"_L1, u"session/prompt"_s},
                            {"params"_L1, QJsonObject{{"sessionId"_L1, u"ses_1"_s}}}},
                           u"prompt"_s)};
    if (resposta)
        r << roteiro::pedaco(*resposta, u"m1"_s);
    r << roteiro::fimDoPrompt(motivo, u"prompt"_s);
    return r;
}

// Lets a test compare the steps the person would see with a plain list of texts.
QStringList passosDe(const BaseDoMotor& motor) {
    QStringList r;
    for (const Passo& p : motor.transcricao().passos())
        r << p.texto;
    return r;
}

// Builds the failure message for the waits: each received message as compact JSON, cut at 300
// characters so that long prompts do not flood the output.
QString nomesDe(const QList<QJsonObject>& msgs) {
    QStringList l;
    for (const QJsonObject& m : msgs)
        l << QString::fromUtf8(QJsonDocument(m).toJson(QJsonDocument::Compact)).left(300);
    return l.join(u'\n');
}

// Keeps just the memory lines, so the exact comparisons below do not depend on what else the
// engine writes to its trail.
QStringList linhasDaMemoria(const BaseDoMotor& motor) {
    return linhasCom(motor, u"memória:"_s);
}

// A product project with a source file, its snapshot taken before the "turn".
struct Projeto {
    // Must be declared before `pasta`: members are initialised in order of declaration, and the
    // path is built from this folder.
    AmbienteTeste amb;
    QString pasta = amb.raiz() + u"/app"_s;
    Projeto() {
        escreverArquivo(pasta + u"/package.json"_s, R"({"scripts": {"build": "vite build"}})");
        escreverArquivo(pasta + u"/src/App.tsx"_s, "export default function App() {}\n");
    }
    // The turn changed the source after the snapshot.
    void mexer(PortaoDeQualidade& portao) {
        // The snapshot has to come before the write. The other way round it would already hold the
        // new source and the gate would see no change.
        portao.tirarRetrato();
        escreverArquivo(pasta + u"/src/App.tsx"_s, "export default function App() { return 1 }\n");
    }
};

// The memory notes over an engine base of the project; the quality gate's snapshot of the source
// tells whether the turn changed it.
struct MotorDasNotas {
    // The members below hold references to this one, and `portao` also to `testes`. Declared in
    // this order, each is built after what it refers to and destroyed before it.
    BaseDoMotor base;
    TestesDaQualidade testes{base};
    PortaoDeQualidade portao{base, testes};
    ColheitaENotas colheita{base};

    explicit MotorDasNotas(const QString& pasta, bool pessoal = false)
        : base(pasta, u"p1"_s, u"pt"_s, pessoal) {}
    QCoro::Task<> atualizarNotas(QString nivel) {
        // The gate's answer is passed as a callback, so the notes code can ask when it needs it.
        // The lambda captures this object, which must therefore outlive the task.
        return colheita.atualizarNotas(std::move(nivel), [this] { return portao.mexeuNoCodigo(); });
    }
};

} // namespace

// Three groups: the texts and readers, which touch no file; the files, through the quality
// functions alone; and the engine. An engine test prepares a project and a scripted agent, joins
// them with adotarFalso, changes the source, awaits atualizarNotas, and then checks the file, the
// trail and the prompts sent before closing the engine.
class TestMemoria : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test and each table row; together with cleanup it keeps what Guardar holds
    // from passing between them.
    void init() { Guardar::fechar(); }
    void cleanup() {
        Guardar::fechar();
        // Some tests fix the clock. Releasing it here, and not in the test, also covers a check
        // that fails and returns early.
        Relogio::soltar();
    }

    // The texts and the readers.
    void mensagemDeNotas();
    void mensagemDeRegistro();
    void lerNotasDaResposta_data();
    void lerNotasDaResposta();
    void lerRegistroDaResposta_data();
    void lerRegistroDaResposta();

    // The files.
    void gravarMemoriaNossa_data();
    void gravarMemoriaNossa();
    void lerMemoriaNossa();
    void registroNaMemoriaDaPessoa();
    void registroSemArquivoComecaPeloTitulo();
    void memoriaDaPessoaIlegivelFicaComoEsta_data();
    void memoriaDaPessoaIlegivelFicaComoEsta();

    // The engine's side.
    void semMemoriaCriaClaude();
    void notasReescritasSemMarca();
    void respostaForaDoFormato_data();
    void respostaForaDoFormato();
    void obraSemCodigoNaoPergunta();
    void memoriaDaPessoaGanhaRegistro();
    void memoriaDaPessoaIlegivelNaoEGravada();
    void falhaDoPromptCancelaELeva();
    void tempoEsgotadoCancela();
    void pessoalOuSemAgenteNadaAcontece();
};

// --- The texts and the readers -----------------------------------------------------------------

void TestMemoria::mensagemDeNotas() {
    // The message has three parts. The opening and the closing rules are the same in both cases;
    // only the middle depends on whether there are notes already.
    const QString abertura = u"[Platform note] Project memory. This is NOT a change request: do "
                             u"not call any tool and do not touch files.\n"_s;
    const QString resto =
        u"NOTAS.md is what the next job reads first, to go straight to the right files without "
        u"re-reading the project. Write it in English Markdown, at most 60 lines and 3500 "
        u"characters, with exactly these sections:\n## App: what it is, for whom, the main flows "
        u"(2-4 lines)\n## Screens: route → file → what it shows and does\n## Components & lib: "
        u"file → purpose (only the ones that matter)\n## Data: types, localStorage keys or "
        u"database collections, and where they are read and written\n## Decisions: choices and "
        u"the person's preferences to keep (look, texts, things they asked for or said no to)\n"
        u"## Pending: known limits or things left for later, or \"none\"\nOnly facts about THIS "
        u"app. No secrets, keys, e-mails or personal data. Reply with the file content only, no "
        u"code fence."_s;
    // Existing notes are quoted between <<< and >>> and the agent is asked to rewrite them.
    QCOMPARE(CQ::mensagemDeNotas(u"## App\nUm contador."_s, u"NOTAS.md"_s),
             abertura +
                 u"This is the current NOTAS.md. Rewrite it so it describes the app as it is NOW, "
                 u"after this job:\n<<<\n## App\nUm contador.\n>>>\n"_s +
                 resto);
    // An empty text means there is no file yet: the agent is asked to write from what the session
    // already knows, without reading anything.
    QCOMPARE(CQ::mensagemDeNotas(QString(), u"NOTAS.md"_s),
             abertura +
                 u"This app has no NOTAS.md yet. Write it from what you already know of the app "
                 u"in this session (do not read anything).\n"_s +
                 resto);
}

void TestMemoria::mensagemDeRegistro() {
    // The file's name goes in at three places. The format asked for here, up to 8 lines starting
    // with "- " or the word NONE, is the one lerRegistroDaResposta accepts, so the two must change
    // together.
    QCOMPARE(CQ::mensagemDeRegistro(u"AGENTS.md"_s),
             u"[Platform note] Project memory. This is NOT a change request: do not call any "
             u"tool and do not touch files.\nAGENTS.md is this project's memory file (you already "
             u"have it in your instructions). Record what this job changed, so the next job "
             u"starts from the truth: what changed and WHY (the decision, or the rule the person "
             u"gave, briefly), new commands, files or conventions, gotchas found. If a line of "
             u"AGENTS.md is now wrong, say which and what is true now.\nReply with ONLY 1 to 8 "
             u"lines, each starting with \"- \", in the same language AGENTS.md is written in. "
             u"No play-by-play, no code, no secrets, keys, e-mails or personal data. If nothing "
             u"is worth remembering, reply exactly NONE."_s);
}

void TestMemoria::lerNotasDaResposta_data() {
    QTest::addColumn<QString>("resposta");
    QTest::addColumn<QString>("notas"); // "-" for none
    // The shortest reply accepted has 80 characters; this row and the next stand on either side of
    // that limit. "-" cannot be mistaken for real notes, as it is far shorter.
    QTest::newRow("79 caracteres") << notasDe(79) << u"-"_s;
    QTest::newRow("80 caracteres") << notasDe(80) << notasDe(80);
    // This row and the next three are all over 100 characters, so their length cannot be what
    // refuses them: what they lack is a line starting with "## " and some text.
    QTest::newRow("sem linha ##") << u"# App\n"_s + QString(100, u'x') << u"-"_s;
    QTest::newRow("### não é seção") << u"### App\n"_s + QString(100, u'x') << u"-"_s;
    QTest::newRow("## colado") << u"##App\n"_s + QString(100, u'x') << u"-"_s;
    QTest::newRow("## no fim da linha") << QString(100, u'x') + u"\n##\nmais"_s << u"-"_s;
    // The section line may come after other text, and that text is kept.
    QTest::newRow("seção no meio") << u"Intro\n## Data: x\n"_s + QString(80, u'y')
                                   << u"Intro\n## Data: x\n"_s + QString(80, u'y');
    // The fence and the blanks outside it are removed, and what is left is the 90 characters
    // between them.
    QTest::newRow("cercado e com espaços")
        << u"  ```markdown\n"_s + notasDe(90) + u"\n```  \n"_s << notasDe(90);
    // Too long is not refused but cut to the first 4000 characters.
    QTest::newRow("5000 viram 4000") << notasDe(5000) << notasDe(4000);
    QTest::newRow("vazio") << QString() << u"-"_s;
}

void TestMemoria::lerNotasDaResposta() {
    QFETCH(QString, resposta);
    QFETCH(QString, notas);
    QCOMPARE(CQ::lerNotasDaResposta(resposta).value_or(u"-"_s), notas);
}

void TestMemoria::lerRegistroDaResposta_data() {
    QTest::addColumn<QString>("resposta");
    QTest::addColumn<QString>("linhas"); // "-" for none
    QStringList doze;
    for (int i = 1; i <= 12; ++i)
        doze << u"- linha %1"_s.arg(i);
    QTest::newRow("NONE") << u"NONE"_s << u"-"_s;
    // NONE as the first line, once trimmed, decides the whole reply, even with a proper line after
    // it.
    QTest::newRow("NONE antes de linhas") << u"  NONE  \n- mudou x"_s << u"-"_s;
    // Neither "* " nor a hyphen stuck to its word makes an entry; the hyphen needs a blank after
    // it.
    QTest::newRow("sem linha -") << u"Mudou o botão.\n* outra coisa\n-colado"_s << u"-"_s;
    // The first eight lines are kept and the other four dropped.
    QTest::newRow("doze viram oito") << doze.join(u'\n') << doze.mid(0, 8).join(u'\n');
    // Entries may be indented by blanks or a tab and are trimmed on both sides; fences, empty
    // lines and loose text between them are left out.
    QTest::newRow("recuo, brancos e texto solto")
        << u"```\nAqui vai:\n\n   - botão azul  \n\t- \"Salvar\" agora grava   \nfim\n```"_s
        << u"- botão azul\n- \"Salvar\" agora grava"_s;
    QTest::newRow("vazio") << u"  \n\n"_s << u"-"_s;
}

void TestMemoria::lerRegistroDaResposta() {
    QFETCH(QString, resposta);
    QFETCH(QString, linhas);
    // "-" is free to mean none, because an accepted line has text after its hyphen.
    QCOMPARE(CQ::lerRegistroDaResposta(resposta).value_or(u"-"_s), linhas);
}

// --- The files ---------------------------------------------------------------------------------

void TestMemoria::gravarMemoriaNossa_data() {
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QByteArray>("conteudo");
    // The layout is the marker, an empty line, the text, and one line feed at the end.
    QTest::newRow("CLAUDE.md") << u"CLAUDE.md"_s << u"## App\nUm contador."_s
                               << (marca + u"\n\n## App\nUm contador.\n"_s).toUtf8();
    // The two bytes written out are the UTF-8 form of the accented letter, so this row also fixes
    // the file's encoding.
    QTest::newRow("NOTAS.md sem marca")
        << u"NOTAS.md"_s << u"## App\nÁgua."_s << QByteArray("## App\n\xc3\x81gua.\n");
    // The folder does not exist beforehand and has to be created. The marker is used for this path
    // as well.
    QTest::newRow("pasta criada") << u".claude/CLAUDE.md"_s << u"## App"_s
                                  << (marca + u"\n\n## App\n"_s).toUtf8();
    // The limit counts the text without the final line feed, so the file has 4001 bytes.
    QTest::newRow("5000 viram 4000")
        << u"NOTAS.md"_s << notasDe(5000) << (notasDe(4000) + u'\n').toUtf8();
}

void TestMemoria::gravarMemoriaNossa() {
    QFETCH(QString, nome);
    QFETCH(QString, texto);
    QFETCH(QByteArray, conteudo);
    AmbienteTeste amb;
    // An older text is replaced whole.
    escreverArquivo(amb.raiz() + u"/NOTAS.md"_s, "antigo antigo antigo antigo\n");
    // The old NOTAS.md is longer than the new text of the "sem marca" row, so bytes left over from
    // it would show in the comparison.
    aguardar(CQ::gravarMemoriaNossa(amb.raiz(), nome, texto));
    QCOMPARE(lerArquivo(amb.raiz() + u'/' + nome), conteudo);
    // Reading undoes writing: the marker and the final line feed go, and what returns is the text
    // up to 4000 characters.
    QCOMPARE(CQ::lerMemoriaNossa(amb.raiz(), nome), texto.left(4000));
}

void TestMemoria::lerMemoriaNossa() {
    AmbienteTeste amb;
    const QString pasta = amb.raiz();
    // A file that is not there reads as empty text, not as an error; this is how a project without
    // notes is told.
    QCOMPARE(CQ::lerMemoriaNossa(pasta, u"CLAUDE.md"_s), QString());
    // The marker is recognised after an empty line too, and the blanks around the remaining text
    // are trimmed. The second marker counts as ordinary text.
    escreverArquivo(pasta + u"/CLAUDE.md"_s,
                    (u"\n"_s + marca + u"\n\n  ## App\nUm app.\n"_s + marca + u"\n\n"_s).toUtf8());
    // Only the first marker line goes.
    QCOMPARE(CQ::lerMemoriaNossa(pasta, u"CLAUDE.md"_s), u"## App\nUm app.\n"_s + marca);
    // The limit also holds on reading, for a file that grew by other means than
    // gravarMemoriaNossa.
    escreverArquivo(pasta + u"/NOTAS.md"_s, notasDe(4500).toUtf8());
    QCOMPARE(CQ::lerMemoriaNossa(pasta, u"NOTAS.md"_s), notasDe(4000));
}

void TestMemoria::registroNaMemoriaDaPessoa() {
    AmbienteTeste amb;
    const QString arquivo = amb.raiz() + u"/AGENTS.md"_s;
    // The file ends in several blank lines, one with spaces. They must shrink to a single empty
    // line before the new heading.
    escreverArquivo(arquivo, "# Minhas regras\n\nUse pnpm.\n\n\n  \n");
    // Late in the evening in São Paulo is already tomorrow in UTC: the date is the local one.
    Relogio::fixar(QDateTime(QDate(2026, 3, 5), QTime(23, 30)));

    // The first entry brings the section heading, then the date, then the lines.
    aguardar(CQ::acrescentarRegistro(amb.raiz(), u"AGENTS.md"_s, u"- botão azul\n- sem login"_s));
    const QByteArray primeiro = "# Minhas regras\n\nUse pnpm.\n\n"
                                "## Registro de mudanças (Tolvendo)\n\n"
                                "### 2026-03-05\n- botão azul\n- sem login\n";
    QCOMPARE(lerArquivo(arquivo), primeiro);

    // The same day again: a second block with the same date line, at the very end.
    aguardar(CQ::acrescentarRegistro(amb.raiz(), u"AGENTS.md"_s, u"- tela de ajuda"_s));
    const QByteArray segundo = primeiro + "\n### 2026-03-05\n- tela de ajuda\n";
    QCOMPARE(lerArquivo(arquivo), segundo);

    // The heading not last any more: the next block still goes at the very end.
    escreverArquivo(arquivo, segundo + "\n## Outra seção da pessoa\n\ntexto\n\n");
    // One day in milliseconds: the clock goes from 23:30 on the 5th to 23:30 on the 6th, so the
    // next block has a new date.
    Relogio::avancar(24 * 3600 * 1000);
    aguardar(CQ::acrescentarRegistro(amb.raiz(), u"AGENTS.md"_s, u"- x"_s));
    // The heading already exists further up, so it is not written again, even though the block now
    // follows another section. The extra line feed at the end of the person's text is absorbed.
    QCOMPARE(lerArquivo(arquivo),
             segundo + "\n## Outra seção da pessoa\n\ntexto\n\n### 2026-03-06\n- x\n");
}

void TestMemoria::registroSemArquivoComecaPeloTitulo() {
    AmbienteTeste amb;
    Relogio::fixar(QDateTime(QDate(2026, 1, 2), QTime(8, 0)));
    aguardar(CQ::acrescentarRegistro(amb.raiz(), u"MEMORY.md"_s, u"- primeira"_s));
    // With no file there is no text to set apart, so the heading comes first, with no empty line
    // above it.
    QCOMPARE(lerArquivo(amb.raiz() + u"/MEMORY.md"_s),
             QByteArray("## Registro de mudanças (Tolvendo)\n\n### 2026-01-02\n- primeira\n"));
}

void TestMemoria::memoriaDaPessoaIlegivelFicaComoEsta_data() {
    QTest::addColumn<QString>("tipo");
    QTest::newRow("não é UTF-8") << u"latin1"_s;
    QTest::newRow("FIFO") << u"fifo"_s;
    QTest::newRow("link para fora") << u"link"_s;
}

void TestMemoria::memoriaDaPessoaIlegivelFicaComoEsta() {
    QFETCH(QString, tipo);
    AmbienteTeste amb;
    // The project is a subfolder, so that the link's target can lie outside it and still be inside
    // the temporary folder.
    const QString pasta = amb.raiz() + u"/app"_s;
    QVERIFY(QDir().mkpath(pasta));
    const QString arquivo = pasta + u"/AGENTS.md"_s;
    const QString fora = amb.raiz() + u"/fora.md"_s;
    // The byte E3 opens a three-byte sequence in UTF-8, and the "o" after it cannot continue one,
    // so this text cannot be decoded.
    const QByteArray latin1 = "# Regras\n\nN\xe3o use npm.\n";
    if (tipo == u"latin1"_s) {
        escreverArquivo(arquivo, latin1);
    } else if (tipo == u"fifo"_s) {
        // Opening a FIFO to read normally waits for a writer, and there is none here: code that
        // simply opened it would hang instead of failing.
        QCOMPARE(::mkfifo(QFile::encodeName(arquivo).constData(), 0644), 0);
    } else {
        escreverArquivo(fora, "# De outro lugar\n");
        QVERIFY(QFile::link(fora, arquivo));
    }

    // The flag is checked after the try, so a call that returns normally fails the test. An
    // exception of another type is not caught here and fails it too.
    bool falhou = false;
    try {
        aguardar(CQ::acrescentarRegistro(pasta, u"AGENTS.md"_s, u"- mudou"_s));
    } catch (const ErroArquivo&) {
        falhou = true;
    }
    QVERIFY(falhou);
    const QFileInfo info(arquivo);
    if (tipo == u"latin1"_s) {
        QCOMPARE(lerArquivo(arquivo), latin1);
    } else if (tipo == u"fifo"_s) {
        struct stat st {};
        // lstat looks at the entry without opening it; reading it back as the other cases do could
        // block.
        QCOMPARE(::lstat(QFile::encodeName(arquivo).constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
    } else {
        // The link must still be a link, not replaced by a regular file, and its target must keep
        // its bytes.
        QVERIFY(info.isSymLink());
        QCOMPARE(lerArquivo(fora), QByteArray("# De outro lugar\n"));
    }
    // Nothing else may be left behind, such as a temporary file. Hidden and System are needed to
    // list dot names and the FIFO itself.
    QCOMPARE(QDir(pasta).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                   QDir::NoDotAndDotDot),
             QStringList{u"AGENTS.md"_s});
}

// --- The engine's side -------------------------------------------------------------------------

void TestMemoria::semMemoriaCriaClaude() {
    Projeto p;
    // The level given to atualizarNotas must turn into this model name, because the script expects
    // it in the session's configuration. The reply comes fenced to show that the fence does not
    // reach the file.
    AgenteFalso falso(p.amb.raiz(), ladoComResposta(u"tolvendo/equilibrado"_s,
                                                    u"```\n"_s + notasDe(120) + u"\n```"_s));
    MotorDasNotas motor(p.pasta);
    adotarFalso(motor.base, falso, p.pasta);
    p.mexer(motor.portao);

    aguardar(motor.atualizarNotas(u"equilibrado"_s));

    QCOMPARE(lerArquivo(p.pasta + u"/CLAUDE.md"_s),
             (marca + u"\n\n"_s + notasDe(120) + u'\n').toUtf8());
    // The count is of the notes alone, without the marker, the fence or the final line feed.
    QCOMPARE(linhasDaMemoria(motor.base), QStringList{u"memória: CLAUDE.md criado, 120 chars"_s});
    QCOMPARE(passosDe(motor.base), QStringList{u"memoria"_s});
    // The prompt must be the one for a project without notes, already naming the file that will be
    // created.
    QCOMPARE(roteiro::textosDosPrompts(falso),
             QStringList{CQ::mensagemDeNotas(QString(), u"CLAUDE.md"_s)});
    // The side reply never reached the turn's.
    QCOMPARE(motor.base.transcricao().resposta(), QString());
    // The side session has to be over by now; while it is open, text from the agent is kept apart
    // from the turn's reply.
    QVERIFY(!motor.base.transcricao().sessaoLateral());
    aguardar(motor.base.fechar());
}

void TestMemoria::notasReescritasSemMarca() {
    Projeto p;
    escreverArquivo(p.pasta + u"/NOTAS.md"_s, "## App\nO contador antigo.\n");
    // A reply over the limit: the file and the trail must both speak of the 4000 characters kept,
    // not the 5000 received.
    AgenteFalso falso(p.amb.raiz(), ladoComResposta(u"tolvendo/maximo"_s, notasDe(5000)));
    MotorDasNotas motor(p.pasta);
    adotarFalso(motor.base, falso, p.pasta);
    p.mexer(motor.portao);

    aguardar(motor.atualizarNotas(u"maximo"_s));

    QCOMPARE(lerArquivo(p.pasta + u"/NOTAS.md"_s), (notasDe(4000) + u'\n').toUtf8());
    QCOMPARE(linhasDaMemoria(motor.base),
             QStringList{u"memória: NOTAS.md atualizado, 4000 chars"_s});
    // The old notes go into the prompt trimmed, without the line feed they have on disk.
    QCOMPARE(roteiro::textosDosPrompts(falso),
             QStringList{CQ::mensagemDeNotas(u"## App\nO contador antigo."_s, u"NOTAS.md"_s)});
    aguardar(motor.base.fechar());
}

void TestMemoria::respostaForaDoFormato_data() {
    QTest::addColumn<QString>("antes"); // NOTAS.md before; "" for no memory file
    QTest::addColumn<QString>("linha");
    // The trail's wording depends on what was there: an existing file is said to be kept, a
    // missing one not created.
    QTest::newRow("mantido") << u"## App\nAntigo."_s
                             << u"memória: resposta fora do formato, NOTAS.md mantido"_s;
    QTest::newRow("não criado") << QString()
                                << u"memória: resposta fora do formato, CLAUDE.md não criado"_s;
}

void TestMemoria::respostaForaDoFormato() {
    QFETCH(QString, antes);
    QFETCH(QString, linha);
    Projeto p;
    if (!antes.isEmpty())
        escreverArquivo(p.pasta + u"/NOTAS.md"_s, antes.toUtf8());
    // One character below the minimum, so the reply arrives normally and is refused only by the
    // reader.
    AgenteFalso falso(p.amb.raiz(), ladoComResposta(u"tolvendo/rapido"_s, notasDe(79)));
    MotorDasNotas motor(p.pasta);
    adotarFalso(motor.base, falso, p.pasta);
    p.mexer(motor.portao);

    aguardar(motor.atualizarNotas(u"rapido"_s));

    QCOMPARE(linhasDaMemoria(motor.base), QStringList{linha});
    if (antes.isEmpty())
        QVERIFY(!QFileInfo::exists(p.pasta + u"/CLAUDE.md"_s));
    else
        QCOMPARE(lerArquivo(p.pasta + u"/NOTAS.md"_s), antes.toUtf8());
    aguardar(motor.base.fechar());
}

void TestMemoria::obraSemCodigoNaoPergunta() {
    Projeto p;
    escreverArquivo(p.pasta + u"/AGENTS.md"_s, "# Regras\n");
    AgenteFalso falso(p.amb.raiz(), {});
    MotorDasNotas motor(p.pasta);
    adotarFalso(motor.base, falso, p.pasta);
    // The snapshot is taken and nothing is changed after it, so the gate answers that the code was
    // not touched.
    motor.portao.tirarRetrato();

    aguardar(motor.atualizarNotas(u"equilibrado"_s));

    QCOMPARE(linhasDaMemoria(motor.base),
             QStringList{u"memória: a obra não mexeu em código; AGENTS.md fica como está"_s});
    QVERIFY(passosDe(motor.base).isEmpty());
    QCOMPARE(lerArquivo(p.pasta + u"/AGENTS.md"_s), QByteArray("# Regras\n"));
    aguardar(motor.base.fechar());
    // Checked after closing, so a prompt sent at any moment of the engine's life would be in the
    // list. Asking the agent here would cost a model call for nothing.
    QVERIFY(comMetodo(falso.recebidas(), u"session/prompt"_s).isEmpty());
}

void TestMemoria::memoriaDaPessoaGanhaRegistro() {
    Projeto p;
    escreverArquivo(p.pasta + u"/AGENTS.md"_s, "# Regras\n\nUse pnpm.\n");
    Relogio::fixar(QDateTime(QDate(2026, 7, 1), QTime(10, 0)));
    // "Pronto:" is not an entry and must not reach the file, so the trail counts 2 lines and not
    // 3.
    AgenteFalso falso(p.amb.raiz(),
                      ladoComResposta(u"tolvendo/equilibrado"_s,
                                      u"Pronto:\n- O botão agora é azul (a pessoa pediu).\n"
                                      u"- Novo arquivo src/Ajuda.tsx.\n"_s));
    MotorDasNotas motor(p.pasta);
    adotarFalso(motor.base, falso, p.pasta);
    p.mexer(motor.portao);

    aguardar(motor.atualizarNotas(u"equilibrado"_s));

    // The person's own text stays as it was, and the entry is added below it.
    QCOMPARE(lerArquivo(p.pasta + u"/AGENTS.md"_s),
             QByteArray("# Regras\n\nUse pnpm.\n\n## Registro de mudanças (Tolvendo)\n\n"
                        "### 2026-07-01\n- O botão agora é azul (a pessoa pediu).\n"
                        "- Novo arquivo src/Ajuda.tsx.\n"));
    QCOMPARE(linhasDaMemoria(motor.base), QStringList{u"memória: AGENTS.md ganhou 2 linha(s)"_s});
    QCOMPARE(passosDe(motor.base), QStringList{u"memoria"_s});
    QCOMPARE(roteiro::textosDosPrompts(falso), QStringList{CQ::mensagemDeRegistro(u"AGENTS.md"_s)});
    // A project that already has the person's memory file must not get one from the app beside it.
    QVERIFY(!QFileInfo::exists(p.pasta + u"/CLAUDE.md"_s));
    aguardar(motor.base.fechar());
}

void TestMemoria::memoriaDaPessoaIlegivelNaoEGravada() {
    // Found as the person's (it had text), then no longer UTF-8 by the time the log is written:
    // its bytes stay and the trail says why.
    Projeto p;
    const QString arquivo = p.pasta + u"/AGENTS.md"_s;
    escreverArquivo(arquivo, "# Regras\n");
    // The script stops after the prompt until it sees a cancel for the session "vai". No real
    // session has that name; it only tells the fake agent that the file has been changed.
    QJsonArray roteiro{F::espera({{"method"_L1, u"session/set_config_option"_s}}), F::responde(),
                       F::espera({{"method"_L1, u"session/prompt"_s}}, u"prompt"_s),
                       // The test's go-ahead, once it has changed the file.
                       F::espera({{"method"_L1, u"session/cancel"_s},
                                  {"params"_L1, QJsonObject{{"sessionId"_L1, u"vai"_s}}}}),
                       roteiro::pedaco(u"- mudou o botão"_s, u"m1"_s),
                       roteiro::fimDoPrompt(u"end_turn"_s, u"prompt"_s)};
    AgenteFalso falso(p.amb.raiz(), roteiro);
    MotorDasNotas motor(p.pasta);
    AcpCliente* cliente = adotarFalso(motor.base, falso, p.pasta);
    p.mexer(motor.portao);

    // The task is kept and not awaited yet: it runs as far as the prompt, and the test needs to
    // act while it is waiting for the reply.
    QCoro::Task<> notas = motor.atualizarNotas(u"equilibrado"_s);
    // Once the prompt has been received, the file has already been taken for the person's, so the
    // change below falls between that decision and the write.
    TV_ESPERAR(!comMetodo(falso.recebidas(), u"session/prompt"_s).isEmpty(), 10000,
               nomesDe(falso.recebidas()));
    const QByteArray latin1 = "# Regras\n\nN\xe3o use npm.\n";
    escreverArquivo(arquivo, latin1);
    cliente->avisar(QJsonObject{{u"sessionId"_s, u"vai"_s}});
    aguardar(std::move(notas));

    QCOMPARE(lerArquivo(arquivo), latin1);
    const QStringList linhas = linhasDaMemoria(motor.base);
    QCOMPARE(linhas.size(), 1);
    // The reason in parentheses comes from the error and may vary, so only the fixed beginning and
    // the closing parenthesis are checked.
    QVERIFY2(linhas[0].startsWith(u"memória: não deu para gravar em AGENTS.md ("_s) &&
                 linhas[0].endsWith(u')'),
             qPrintable(linhas[0]));
    aguardar(motor.base.fechar());
}

void TestMemoria::falhaDoPromptCancelaELeva() {
    Projeto p;
    escreverArquivo(p.pasta + u"/NOTAS.md"_s, "## App\nAntigo.\n");
    // The agent first sends 200 characters that would be valid notes, then answers the prompt with
    // an error. The text received before the failure must not be saved.
    AgenteFalso falso(p.amb.raiz(),
                      {F::espera({{"method"_L1, u"session/set_config_option"_s}}), F::responde(),
                       F::espera({{"method"_L1, u"session/prompt"_s}}, u"prompt"_s),
                       roteiro::pedaco(notasDe(200), u"m1"_s),
                       F::envia({{"jsonrpc"_L1, u"2.0"_s},
                                 {"id"_L1, u"$id:prompt"_s},
                                 {"error"_L1, QJsonObject{{"code"_L1, -32603},
                                                          {"message"_L1, u"modelo caiu"_s}}}}),
                       F::espera({{"method"_L1, u"session/cancel"_s},
                                  {"params"_L1, QJsonObject{{"sessionId"_L1, u"ses_1"_s}}}},
                                 u"cancelar"_s)});
    MotorDasNotas motor(p.pasta);
    adotarFalso(motor.base, falso, p.pasta);
    p.mexer(motor.portao);

    aguardar(motor.atualizarNotas(u"equilibrado"_s));

    // The trail carries the message of the agent's error as it came.
    QCOMPARE(linhasDaMemoria(motor.base), QStringList{u"memória: modelo caiu"_s});
    QCOMPARE(lerArquivo(p.pasta + u"/NOTAS.md"_s), QByteArray("## App\nAntigo.\n"));
    QVERIFY(!motor.base.transcricao().sessaoLateral());
    // The cancel reaches the fake agent through its transport some time after the task ends, so it
    // is waited for instead of checked at once.
    TV_ESPERAR(!comMetodo(falso.recebidas(), u"session/cancel"_s).isEmpty(), 5000,
               nomesDe(falso.recebidas()));
    aguardar(motor.base.fechar());
}

void TestMemoria::tempoEsgotadoCancela() {
    // The agent never ends the side prompt: past the engine's limit it is cancelled, and the
    // person's file stays as it was.
    Projeto p;
    escreverArquivo(p.pasta + u"/AGENTS.md"_s, "# Regras\n");
    // The text sent is a well-formed entry, so if the file stays unchanged it is because the
    // prompt never ended, not because of the format.
    AgenteFalso falso(p.amb.raiz(),
                      {F::espera({{"method"_L1, u"session/set_config_option"_s}}), F::responde(),
                       F::espera({{"method"_L1, u"session/prompt"_s}}),
                       roteiro::pedaco(u"- meio registro"_s, u"m1"_s),
                       F::espera({{"method"_L1, u"session/cancel"_s}}, u"cancelar"_s)});
    MotorDasNotas motor(p.pasta);
    LimitesDoMotor limites;
    // Shortens the limit for side prompts so that the test passes it in half a second; it is set
    // before the prompt starts.
    limites.lateral = 500ms;
    motor.base.definirLimites(limites);
    adotarFalso(motor.base, falso, p.pasta);
    p.mexer(motor.portao);

    aguardar(motor.atualizarNotas(u"equilibrado"_s));

    const QStringList linhas = linhasDaMemoria(motor.base);
    // The exact wording is left open: there must be one memory line, and it must not say that the
    // file gained entries.
    QVERIFY2(linhas.size() == 1 && !linhas[0].contains(u"ganhou"_s),
             qPrintable(linhas.join(u'\n')));
    QCOMPARE(lerArquivo(p.pasta + u"/AGENTS.md"_s), QByteArray("# Regras\n"));
    TV_ESPERAR(!comMetodo(falso.recebidas(), u"session/cancel"_s).isEmpty(), 5000,
               nomesDe(falso.recebidas()));
    aguardar(motor.base.fechar());
}

void TestMemoria::pessoalOuSemAgenteNadaAcontece() {
    Projeto p;
    // No agent at all.
    {
        MotorDasNotas motor(p.pasta);
        aguardar(motor.atualizarNotas(u"equilibrado"_s));
        // Here the whole trail is checked, not just the memory lines: without an agent the call
        // leaves no trace.
        QVERIFY(motor.base.trilha().isEmpty());
    }
    // The personal workspace keeps no project memory.
    AgenteFalso falso(p.amb.raiz(), {});
    MotorDasNotas motor(p.pasta, true);
    adotarFalso(motor.base, falso, p.pasta);
    // The source does change, so it is the personal workspace, and not an untouched project, that
    // keeps the notes from being asked for.
    p.mexer(motor.portao);
    aguardar(motor.atualizarNotas(u"equilibrado"_s));
    QVERIFY(linhasDaMemoria(motor.base).isEmpty());
    QVERIFY(passosDe(motor.base).isEmpty());
    aguardar(motor.base.fechar());
    QVERIFY(comMetodo(falso.recebidas(), u"session/prompt"_s).isEmpty());
    QVERIFY(!QFileInfo::exists(p.pasta + u"/CLAUDE.md"_s));
}

QTEST_GUILESS_MAIN(TestMemoria)
#include "test_memoria.moc"
