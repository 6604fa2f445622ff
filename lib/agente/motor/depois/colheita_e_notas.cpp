/*
 * Sends side prompts to the agent once a turn is done and keeps what is useful in the replies: a
 * skill saved through the account API, or text written to the project's memory file. Both routes
 * go through perguntarAoLado, which returns the reply text or a protocol error, and a strict
 * parser then decides whether that text is usable. Each coroutine takes a guard on this object
 * before it first suspends and checks it before touching m_motor again. The transcript holds one
 * side session at a time, so side prompts must run one after another.
 */
#include "agente/motor/depois/colheita_e_notas.h"

#include "agente/acp/acp_cliente.h"
#include "agente/acp/acp_erro.h"
#include "agente/motor/pasta_do_projeto.h"
#include "agente/motor/prompt_vigiado.h"
#include "agente/motor/transcricao.h"
#include "agente/qualidade/controle_de_qualidade.h"
#include "base/assincrono.h"
#include "base/erro.h"
#include "nucleo/api.h"
#include "nucleo/leitura_json.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// Counted in UTF-16 units by QString::left: a thank-you of 250 units is quoted up to the 200th, a
// shorter one whole.
constexpr qsizetype elogioNoMaximo = 200;

} // namespace

ColheitaENotas::ColheitaENotas(ApoioDaColheita& motor, QObject* pai)
    : QObject(pai), m_motor(motor) {}

// Called before the side prompt is sent, so the step is already announced while the agent is still
// answering.
void ColheitaENotas::_passoDeQualidade(const QString& texto) {
    m_motor.transcricao().adicionarPasso(Passo{TipoPasso::qualidade, texto});
    m_motor.avisarMudanca();
}

// Praise wins over the other two openings: with `elogio` set, `semAtrito` and `etiquetas` are not
// looked at. The format spelled out here is the one lerSkill matches, and NONE is the word
// colherSkill looks for, so a change to either has to be made on both sides.
QString ColheitaENotas::mensagemDaColheita(bool semAtrito, bool pessoal,
                                           const QStringList& etiquetas,
                                           const std::optional<QString>& elogio,
                                           const QStringList& existentes) {
    QString m = u"[Platform note] Skill harvest. This is NOT a change request: do not call any "
                u"tool and do not touch files.\n"_s;
    if (elogio) {
        m += u"The person just THANKED you for the job you finished right before this, in their "
             u"own words: \""_s +
             elogio->left(elogioNoMaximo) +
             u"\".\nThat job went well and it is the knowledge worth keeping: the order of the "
             u"steps you followed, the trap you avoided, where the page or the app hides the "
             u"control, what you checked before saying it was done, and what the person wanted "
             u"that you would have to be told again next time.\nWrite the skill about THAT job — "
             u"not about the last exchange, which was only the thank-you. If the job was trivial "
             u"(one obvious command, nothing that would be repeated), reply exactly NONE.\n"_s;
    } else if (semAtrito) {
        m += u"This job is done: no friction worth saving, no thanks received. Only write a skill "
             u"if you LEARNED a reusable method you did not have before — typically because "
             u"there was no skill for this job and you read the official docs or site to figure "
             u"out the steps.\nTeach the METHOD (the order of the steps, where the page or the "
             u"app hides the control, what to check before saying it is done), never this job's "
             u"data. Routine work with knowledge you already had → reply exactly NONE.\n"_s;
    } else {
        m += u"This job had friction ("_s + etiquetas.join(u", "_s) +
             u"). Did you hit a problem whose fix was NOT obvious — a build or type error, a "
             u"library quirk, a browser behaviour, a layout or test trap — that would save time "
             u"in FUTURE, DIFFERENT apps?\n"_s;
    }
    m += u"Skills that already exist: "_s +
         (existentes.isEmpty() ? u"none"_s : existentes.join(u", "_s)) +
         u".\nIf there is nothing new and reusable, reply exactly NONE. Otherwise reply with ONE "
         u"skill in exactly this format and nothing else:\n---\nname: lowercase-hyphen-name\n"
         u"description: what it solves, then \"Use when ...\" with concrete trigger words (max "
         u"300 characters)\n---\n# Title\nSymptom → cause → fix, with the minimal code that "
         u"works. Generic: "_s;
    m += pessoal
             ? u"the METHOD, never this person's life — no names of people, no message or "
               u"e-mail content, no accounts, sites, addresses, phone numbers, tokens or "
               u"secrets. "_s
             : u"nothing from this customer's app (no names, texts, data, URLs), no secrets. "_s;
    m += u"At most 60 lines. To improve an existing skill, reuse its exact name and write the "
         u"full new version."_s;
    return m;
}

// The pattern is anchored to the whole text that semCerca returns, so a sentence before the first
// --- makes the reply no skill at all. For example, "name: Fix-Grid" with a description and a body
// gives the nome "fix-grid". Name and description must each fit on one line, in that order.
std::optional<QMap<QString, QString>> ColheitaENotas::lerSkill(const QString& resposta) {
    // Blanks within a line are [^\S\n]: a line break is white space too, and ends the line.
    static const QRegularExpression formato(
        QRegularExpression::anchoredPattern(u"---[^\\S\\n]*\\n"
                                            u"name:[^\\S\\n]*(\\S[^\\n]*)\\n"
                                            u"description:[^\\S\\n]*(\\S[^\\n]*)\\n"
                                            u"---[^\\S\\n]*\\n"
                                            u"([\\s\\S]+)"_s));
    const QRegularExpressionMatch m = formato.match(ControleDeQualidade::semCerca(resposta));
    if (!m.hasMatch())
        return std::nullopt;
    const QString corpo = m.captured(3).trimmed();
    // The pattern's last group also accepts a run of blank lines, so a skill with no real body is
    // turned away only here.
    if (corpo.isEmpty())
        return std::nullopt;
    QString descricao = m.captured(2).trimmed();
    // Takes at most one quote from each end, each end on its own: "Use when x" in quotes becomes
    // Use when x.
    if (descricao.startsWith(u'"'))
        descricao.remove(0, 1);
    if (descricao.endsWith(u'"'))
        descricao.chop(1);
    QMap<QString, QString> skill;
    skill.insert(u"nome"_s, m.captured(1).trimmed().toLower());
    skill.insert(u"descricao"_s, descricao);
    skill.insert(u"corpo"_s, corpo);
    return skill;
}

QString ColheitaENotas::modeloCurto(const QString& nivel) const {
    const QString curto = nivel + u"-curto"_s;
    return m_motor.modelos().contains(curto) ? curto : nivel;
}

// Sets the session's model, sends the prompt and waits for its end while the transcript gathers
// the reply. An AcpErro from either call becomes `erro` beside whatever text had arrived; another
// exception is passed on after the side session is cleared.
QCoro::Task<std::optional<ColheitaENotas::RespostaLateral>>
ColheitaENotas::perguntarAoLado(AcpCliente* agente, QString sessao, QString nivel, QString texto) {
    auto vivo = guarda(this);
    // The client can be destroyed during either wait; the QPointer then reads null, where the raw
    // parameter would dangle.
    const QPointer<AcpCliente> cliente = agente;
    // A new side session id always starts an empty side reply.
    m_motor.transcricao().definirSessaoLateral(std::nullopt);
    m_motor.transcricao().definirSessaoLateral(sessao);
    RespostaLateral lado;
    // Held instead of leaving at once, so that the side session is cleared first and later message
    // text is not taken for a side reply.
    std::exception_ptr falha;
    try {
        co_await PromptVigiado::definirOpcao(cliente, sessao, u"model"_s,
                                             u"tolvendo/"_s + modeloCurto(nivel));
        if (!vivo)
            co_return std::nullopt;
        // Thrown inside the try so that a client lost while the model was being set ends as
        // `erro`, like other protocol failures. The handler then skips the cancel, having no
        // client to send it to.
        if (!cliente)
            throw AcpErro(AcpErro::falha, u"o agente fechou"_s);
        QJsonObject bloco;
        bloco.insert(u"type"_s, u"text"_s);
        bloco.insert(u"text"_s, texto);
        QJsonObject params;
        params.insert(u"sessionId"_s, sessao);
        params.insert(u"prompt"_s, QJsonArray{bloco});
        const std::chrono::milliseconds limite = m_motor.limites().lateral;
        co_await cliente->chamar(u"session/prompt"_s, params, limite);
    } catch (const AcpErro& e) {
        // The agent may still be answering it (a time-out): tell it to stop.
        if (cliente) {
            QJsonObject cancelar;
            cancelar.insert(u"sessionId"_s, sessao);
            cliente->avisar(cancelar);
        }
        lado.erro = e.mensagem();
    } catch (...) {
        falha = std::current_exception();
    }
    // Comes before the held failure is looked at: once this object is gone, m_motor may not be
    // used and the failure is dropped.
    if (!vivo)
        co_return std::nullopt;
    // Read before the side session is cleared, as changing that session resets the reply. After a
    // time-out this is the part that had arrived.
    lado.texto = m_motor.transcricao().respostaLateral();
    m_motor.transcricao().definirSessaoLateral(std::nullopt);
    if (falha)
        std::rethrow_exception(falha);
    co_return lado;
}

QCoro::Task<> ColheitaENotas::colherSkill(QString nivel, bool semAtrito, QStringList etiquetas,
                                          std::optional<QString> elogio) {
    // Both are dereferenced or handed on below, so without a running agent and session there is
    // nothing to ask.
    if (!m_motor.cliente() || !m_motor.sessao())
        co_return;
    auto vivo = guarda(this);
    // A QSet has no stable order; sorting makes the same skills give the same prompt text.
    QStringList existentes(m_motor.skills().cbegin(), m_motor.skills().cend());
    std::sort(existentes.begin(), existentes.end());
    const QString prompt =
        mensagemDaColheita(semAtrito, m_motor.pessoal(), etiquetas, elogio, existentes);
    const std::optional<RespostaLateral> lado =
        co_await perguntarAoLado(m_motor.cliente(), *m_motor.sessao(), nivel, prompt);
    if (!vivo || !lado)
        co_return;
    // No return here, unlike in the notes: text that arrived before the error may already hold a
    // complete skill. If it does not, the parse below adds its own trail line.
    if (lado->erro)
        m_motor.anotar(u"skill: colheita: "_s + *lado->erro);

    const std::optional<QMap<QString, QString>> skill = lerSkill(lado->texto);
    if (!skill) {
        // Only the trail wording depends on this test; a reply such as "NONE." also counts as
        // nothing new.
        m_motor.anotar(u"skill: "_s + (lado->texto.trimmed().startsWith(u"NONE"_s)
                                           ? u"nada novo"_s
                                           : u"resposta fora do formato"_s));
        co_return;
    }
    const QString nome = skill->value(u"nome"_s);
    QJsonObject corpo;
    corpo.insert(u"nome"_s, nome);
    corpo.insert(u"descricao"_s, skill->value(u"descricao"_s));
    corpo.insert(u"corpo"_s, skill->value(u"corpo"_s));
    const std::optional<QJsonObject> resposta = co_await Api::salvarSkill(corpo);
    if (!vivo)
        co_return;
    // Three outcomes: no response object is reported as "sem rede", an object with "erro" gives
    // that text, and an object without it means saved.
    const bool gravada = resposta && !resposta->contains(u"erro"_s);
    QString desfecho = u"sem rede"_s;
    if (gravada)
        desfecho = u"gravada na conta"_s;
    else if (resposta)
        desfecho = textoDeJson(resposta->value(u"erro"_s));
    m_motor.anotar(u"skill: "_s + nome + u" → "_s + desfecho);
    // The person stopped the turn meanwhile: the account keeps it, the stopped turn shows nothing.
    if (gravada && !m_motor.cancelado()) {
        Passo passo;
        passo.tipo = TipoPasso::nota;
        passo.texto = u"skill:"_s + nome;
        m_motor.transcricao().adicionarPasso(passo);
        m_motor.avisarMudanca();
    }
}

// Returns at once for a personal project. Otherwise `memoria.proprio` picks the route: the agent
// rewrites the whole file, or only supplies lines to append.
QCoro::Task<> ColheitaENotas::atualizarNotas(QString nivel, std::function<bool()> mexeuNoCodigo) {
    if (!m_motor.cliente() || !m_motor.sessao() || m_motor.pessoal())
        co_return;
    auto vivo = guarda(this);
    const QString projeto = m_motor.pastaDoProjeto().caminho();
    const ControleDeQualidade::ArquivoDeMemoria memoria =
        ControleDeQualidade::arquivoDeMemoria(projeto);
    const QString nome = memoria.nome;
    // Asked once and before the first suspension, so whatever the callback points to is not needed
    // after the waits below.
    if (!mexeuNoCodigo()) {
        m_motor.anotar(u"memória: a obra não mexeu em código; "_s + nome + u" fica como está"_s);
        co_return;
    }
    if (!memoria.proprio) {
        co_await _registrarNaMemoriaDaPessoa(m_motor.cliente(), *m_motor.sessao(), nivel, nome);
        co_return;
    }

    // Serves twice: the prompt shows it to the agent, and whether it was empty later picks
    // "criado" or "atualizado" for the trail.
    const QString atual = ControleDeQualidade::lerMemoriaNossa(projeto, nome);
    _passoDeQualidade(u"memoria"_s);
    const std::optional<RespostaLateral> lado =
        co_await perguntarAoLado(m_motor.cliente(), *m_motor.sessao(), nivel,
                                 ControleDeQualidade::mensagemDeNotas(atual, nome));
    if (!vivo || !lado)
        co_return;
    // The new text replaces the notes, so a reply cut short by an error is dropped and the file
    // keeps its content.
    if (lado->erro) {
        m_motor.anotar(u"memória: "_s + *lado->erro);
        co_return;
    }
    const std::optional<QString> novo = ControleDeQualidade::lerNotasDaResposta(lado->texto);
    if (!novo) {
        m_motor.anotar(u"memória: resposta fora do formato, "_s + nome + u' ' +
                       (atual.isEmpty() ? u"não criado"_s : u"mantido"_s));
        co_return;
    }
    // The failure is kept as text and reported after the liveness check, which success needs as
    // well. Only exceptions derived from std::exception are turned into a trail line.
    std::optional<QString> falhou;
    try {
        co_await ControleDeQualidade::gravarMemoriaNossa(projeto, nome, *novo);
    } catch (const std::exception& e) {
        falhou = textoDoErro(e);
    }
    if (!vivo)
        co_return;
    if (falhou) {
        m_motor.anotar(u"memória: não deu para gravar ("_s + *falhou + u')');
        co_return;
    }
    m_motor.anotar(u"memória: "_s + nome + u' ' +
                   (atual.isEmpty() ? u"criado"_s : u"atualizado"_s) + u", "_s +
                   QString::number(novo->size()) + u" chars"_s);
}

// The append route. The prompt is built from the file's name alone, without its content, and the
// reply holds just the lines to add.
QCoro::Task<> ColheitaENotas::_registrarNaMemoriaDaPessoa(AcpCliente* cliente, QString sessao,
                                                          QString nivel, QString nome) {
    auto vivo = guarda(this);
    const QString projeto = m_motor.pastaDoProjeto().caminho();
    _passoDeQualidade(u"memoria"_s);
    const std::optional<RespostaLateral> lado =
        co_await perguntarAoLado(cliente, std::move(sessao), std::move(nivel),
                                 ControleDeQualidade::mensagemDeRegistro(nome));
    if (!vivo || !lado)
        co_return;
    if (lado->erro) {
        m_motor.anotar(u"memória: "_s + *lado->erro);
        co_return;
    }
    const std::optional<QString> linhas = ControleDeQualidade::lerRegistroDaResposta(lado->texto);
    // A normal end too: with no lines read from the reply, the person's file is not touched.
    if (!linhas) {
        m_motor.anotar(u"memória: nada a registrar em "_s + nome);
        co_return;
    }
    std::optional<QString> falhou;
    try {
        co_await ControleDeQualidade::acrescentarRegistro(projeto, nome, *linhas);
    } catch (const std::exception& e) {
        falhou = textoDoErro(e);
    }
    if (!vivo)
        co_return;
    if (falhou) {
        m_motor.anotar(u"memória: não deu para gravar em "_s + nome + u" ("_s + *falhou + u')');
        co_return;
    }
    // Line breaks plus one: "a\nb" has one break and is reported as 2 lines.
    m_motor.anotar(u"memória: "_s + nome + u" ganhou "_s +
                   QString::number(linhas->count(u'\n') + 1) + u" linha(s)"_s);
}
