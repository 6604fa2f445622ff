#pragma once

#include "agente/qualidade/config_qualidade.h"
#include "agente/qualidade/escopo_leve.h"
#include "agente/qualidade/operacoes_qualidade.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// One finding of the reviewer model. `descricao` is never blank.
struct Problema {
    QString gravidade;    // "alta", "media" or "baixa"
    QString arquivo;      // at most 120 characters; may be ""
    QString descricao;    // at most 600 characters
    QString comoCorrigir; // at most 400 characters; may be ""

    bool operator==(const Problema&) const = default;
};

// What the judge, or the rule when the judge gives none, decided about one round.
struct Decisao {
    QString decisao;         // "entregar" or "corrigir"
    QString fonte;           // "regra", or the judge's own ("kuz" when it names none)
    QString motivo;          // the rule's reason, or the judge's ("" when absent)
    std::optional<double> p; // the judge's "p"
    QStringList faltouTexto; // what the person asked for and the judge found missing

    bool operator==(const Decisao&) const = default;
};

// The fix of one round: the model id of its prompt and whether it asks for research first.
struct DegrauDaRodada {
    QString modelo;
    bool pesquisa = false;

    bool operator==(const DegrauDaRodada&) const = default;
};

// How a run of the ladder ended.
struct ResultadoQualidade {
    bool aprovado = false;
    int rodadas = 0;       // fix rounds done
    QStringList pendentes; // at most 8
    QString motivo;        // "" when approved, "escada" or "parado"

    bool operator==(const ResultadoQualidade&) const = default;
};

// The quality ladder of a build turn: one object per run, built by the quality gate with the
// turn's request, the project rules and the operations through which it reaches the engine.
// The rounds of a run (escada.cpp): build, review, tests or clicker, the judge's decision and
// the fix prompt with the model of the next rung. Also the review by the reviewer model, and
// the reads of the project folder, which
// the turn driver also uses before every prompt (the file tree shown to the agent, the
// project's memory file and notes, the snapshot of the source files against which the work
// after the prompt tells whether the code changed) and the reviewer, the tester and the judge
// use (the source text, the light scope).
//
// Every read falls back to a harmless value (an unreadable folder is skipped, an unreadable file
// has size 0 or is left out); no walk follows a link, and every file is read beneath the
// project folder only. All of it runs synchronously; the excluded folder names keep the walks
// away from dependencies and build output.
class ControleDeQualidade {
public:
    QString pasta;
    // The turn's request with its conversation context.
    QString pedido;
    // The project rules: the agent's instructions plus the project's AGENTS.md.
    QString regras;
    // The reviewer's system prompt (the asset "qualidade/revisor.md").
    QString promptRevisor;
    // The turn's model level ("auto" already replaced) and effort ("" for auto).
    QString modelo;
    QString esforco;
    ConfigQualidade config;
    OperacoesQualidade ops;
    // Vitest is installed and the tester prompt exists.
    bool temTestador = false;
    // The light scope of the turn, computed afresh at each call (files the agent changes
    // during the fixes count too); none for a full review.
    std::function<std::optional<EscopoLeve>()> escopo;

    // --- The rounds (escada.cpp) ---------------------------------------------------------

    // At most this many fix rounds, whatever the number of rungs; pending items kept.
    static constexpr int rodadasNoMaximo = 4;
    static constexpr qsizetype pendentesNoMaximo = 8;
    // How much of the request, and of the build output, the judge and the fix message get.
    static constexpr qsizetype pedidoNoJuiz = 8000;
    static constexpr qsizetype saidaNoJuiz = 1500;
    static constexpr qsizetype saidaNaCorrecao = 2500;

    // One run: approved, given up with pending items ("escada") or stopped by the person's
    // cancel ("parado", no closing step). Failures of callbacks that no stage catches reach
    // the caller.
    QCoro::Task<ResultadoQualidade> rodar();
    // The rung of fix round `rodada` (from 1): the turn's own model `rodadasNormais` times,
    // then the configured rungs, a repeated id without research skipped; none past the list.
    static std::optional<DegrauDaRodada> degrauDa(int rodada, const ConfigQualidade& config,
                                                  const QString& modelo, const QString& esforco);
    // Step "decisao", then the judge's decision, or the rule's when the judge gives none or an
    // unreadable one. A second "verificar" of the run (`verificarPedido`) delivers as
    // "verificado". Never fails.
    QCoro::Task<Decisao> decidir(int rodada, ResultadoBuild build, QList<Problema> problemas,
                                 ResultadoTestes testes, bool verificarPedido);
    // The judge's request, members in the order the service reads them.
    JsonOrdenado pedidoDoJuiz(int rodada, const ResultadoBuild& build,
                              const QList<Problema>& problemas,
                              const ResultadoTestes& testes) const;
    // The judge's reply as a decision; none when its "decisao" is neither "entregar" nor
    // "corrigir". Throws on a "p" that is not a number.
    static std::optional<Decisao> lerDecisao(const QJsonObject& resposta);
    // Build failed, a test failed, an "alta" problem: fix; else deliver.
    static Decisao decisaoPorRegra(const ResultadoBuild& build, const QList<Problema>& problemas,
                                   const ResultadoTestes& testes);
    // The English message of a fix prompt, paragraphs joined by a blank line.
    static QString mensagemDeCorrecao(const ResultadoBuild& build, const QList<Problema>& problemas,
                                      const ResultadoTestes& testes, const Decisao& decisao,
                                      bool pesquisa);

    // --- The review -----------------------------------------------------------------------

    // Reviews the source with the reviewer model: steps "revisao", then "revisado|<n>" with
    // the problems found, or "revisao_falhou" and none when the reply could not be read. In a
    // later round (`rodada` above 0) the reviewer is told which problems of the last review
    // (`anteriores`) the builder tried to fix. With a light scope only the changed files are
    // shown. A failed call counts as an empty reply; it never throws by itself.
    QCoro::Task<std::optional<QList<Problema>>> revisar(int rodada, QList<Problema> anteriores,
                                                        std::optional<EscopoLeve> escopo);
    // The reviewer's system prompt shipped with the app; "" when it cannot be read.
    static QString promptDoRevisor();
    // The problems of a reviewer's reply: at most 25, each cut to its limits; none when the
    // reply holds no object with a list "problemas".
    static std::optional<QList<Problema>> lerProblemas(const QString& resposta);
    // The first JSON object in a model's reply: the whole reply, fenced or not, else the text
    // from its first "{" to its last "}"; none when neither is an object.
    static std::optional<QJsonObject> lerJson(const QString& texto);

    // Where the project's memory lives.
    struct ArquivoDeMemoria {
        bool achado = false;
        bool proprio = true; // the app's own file ("NOTAS.md", or one beginning with the marker)
        QString nome = QStringLiteral("CLAUDE.md");

        bool operator==(const ArquivoDeMemoria&) const = default;
    };
    // Path relative to the project folder -> lower-case hex SHA-256 of the file's bytes.
    using Retrato = QMap<QString, QString>;

    // The first line of a memory file the app writes itself, when it is not "NOTAS.md".
    static constexpr auto marcaDaMemoria =
        u"<!-- Tolvendo: memória do projeto, reescrita no fim de cada obra -->";
    static constexpr qsizetype linhasDaArvore = 200;
    static constexpr qsizetype tamanhoDasNotas = 4000;
    static constexpr qsizetype arquivosNoRetrato = 400;

    // "<relative path> (<size> B)" per file, depth first, each folder in path order, hidden
    // entries and dependency or build folders left out; after 200 lines only a count line.
    // "" for a project without files.
    static QString arvore(const QString& pasta);
    // The first non-blank of the known memory files; none: not found, the app's own, CLAUDE.md.
    static ArquivoDeMemoria arquivoDeMemoria(const QString& pasta);
    // "NOTAS.md" trimmed, at most its first 4000 characters; "" when it cannot be read.
    static QString lerNotas(const QString& pasta);
    // The prompt's note quoting the project notes.
    static QString notaDaMemoria(const QString& notas);
    // The prompt's note naming the memory file the person keeps (`nome`).
    static QString notaDoArquivo(const QString& nome);
    // The digests of arquivosDaFonte(pasta, 400); a file that cannot be read is left out.
    static Retrato retratoDaFonte(const QString& pasta);
    // At most `n` source files (relative paths), the most important first: the app's root
    // component, then components and libraries, the rest of "src/", then everything else.
    static QStringList arquivosDaFonte(const QString& pasta, qsizetype n);
    // Writes ".ignore" (dependencies, build output and the lock file) into a Node project that
    // has none, so the agent's searches skip them. An existing one is never touched; a failure
    // is ignored.
    static QCoro::Task<> garantirIgnore(QString pasta);

    // The source text for the reviewer, the tester and the judge: per file "===== <path>\n",
    // its text and "\n", for at most 40 files of arquivosDaFonte (with `so`, only those among
    // its first 200 that are in `so`). About `limite` characters of file text (headers not
    // counted): the file that reaches it is cut, and no file follows. Files that cannot be
    // read or are not valid UTF-8 are skipped.
    static QString fonteDoProjeto(const QString& pasta, qsizetype limite,
                                  const std::optional<QSet<QString>>& so = std::nullopt);
    // The light scope against the snapshot `antes`: none when `antes` is empty or more than
    // `limite` files were changed or deleted.
    static std::optional<EscopoLeve> escopoLeve(const QString& pasta, const Retrato& antes,
                                                qsizetype limite);
    // "package.json" is an object whose "scripts" is an object with a text "build".
    static bool temBuildWeb(const QString& pasta);

    // --- The project's memory notes and change log (memoria.cpp) ---------------------------

    // The heading the change log stands under in a person's own memory file.
    static constexpr auto tituloDoRegistro = u"## Registro de mudanças (Tolvendo)";
    static constexpr qsizetype linhasDoRegistro = 8;

    // The side prompt asking the agent to rewrite the app's own memory file `nome` (the
    // current text quoted, or written afresh when "").
    static QString mensagemDeNotas(const QString& atual, const QString& nome);
    // The rewrite, unfenced and trimmed, cut to 4000 characters; none when shorter than 80
    // characters or without a "## " section line.
    static std::optional<QString> lerNotasDaResposta(const QString& resposta);
    // Writes the app's own memory file (whole, beneath the folder): "NOTAS.md" holds the text,
    // any other name the marker line and a blank line first. Throws ErroArquivo.
    static QCoro::Task<> gravarMemoriaNossa(QString pasta, QString nome, QString texto);
    // The app's own memory file without its marker line, trimmed, at most 4000 characters;
    // "" when it cannot be read.
    static QString lerMemoriaNossa(const QString& pasta, const QString& nome);
    // The side prompt asking for the change-log lines of the person's memory file `nome`.
    static QString mensagemDeRegistro(const QString& nome);
    // The first eight "- " lines of the reply, trimmed, one per line; none for "NONE" or
    // when there is no such line.
    static std::optional<QString> lerRegistroDaResposta(const QString& resposta);
    // Appends today's dated block of `linhas` to the person's memory file `nome`, under the
    // change-log heading (added once). A file that exists but cannot be read as UTF-8 is left
    // as it is and ErroArquivo is thrown: writing back what could not be read would destroy
    // the person's text.
    static QCoro::Task<> acrescentarRegistro(QString pasta, QString nome, QString linhas);
    // A model's reply trimmed, without a code fence at its start and its end, trimmed again.
    static QString semCerca(const QString& resposta);

    // --- The tests and the clicker (testes.cpp) ---------------------------------------------

    // The tests kept in a result, and the cuts of a failure's message.
    static constexpr qsizetype falhasNoMaximo = 20;
    static constexpr qsizetype linhasDaMensagem = 6;
    static constexpr qsizetype tamanhoDaMensagem = 500;

    // The folder "testes" holds a file named like "*.test.ts" (js, jsx, tsx) at any depth.
    static bool temTestes(const QString& pasta);
    // Vitest is installed in the project.
    static bool temVitest(const QString& pasta);
    // Tester mode: without a tester, step "sem_testes" and the empty result. Else step
    // "testes"; in round 0, and later while "testes" holds no test, one tester session
    // (a failure is a log line; a cancelled turn ends here with the empty result); then the
    // tests run, step "testado|<passed>|<total>".
    QCoro::Task<ResultadoTestes> testar(int rodada);
    // Clicker mode: step "cliques_rodando", then "clicado|<passed>|<total>", or "sem_cliques"
    // when it failed (a log line) or tapped nothing and found nothing.
    QCoro::Task<ResultadoTestes> clicar();
    // What the tester is asked: the request, the tests already there, the source.
    QString promptDoTestador() const;
    // A vitest JSON report: failures of tests and of files that did not load (at most 20
    // kept, each message at most 6 lines and 500 characters), file paths relative to `pasta`.
    static ResultadoTestes lerRelatorioVitest(const QJsonObject& relatorio, const QString& pasta);

    // A line of the ladder for the engine's trail.
    void _log(const QString& texto) const;
    // The first `n` characters of `texto` when it is longer.
    static QString _corte(const QString& texto, qsizetype n) { return texto.left(n); }
    // The last `n` characters of `texto` when it is longer.
    static QString _cauda(const QString& texto, qsizetype n) { return texto.right(n); }
    // Every run of white space (line breaks too) as one blank, then the first 300 characters.
    static QString _umaLinha(const QString& texto);
};
