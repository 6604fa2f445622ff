// The project's memory notes after a build turn that changed the source: the agent rewrites the
// app's own memory file, or gives the lines of a dated change log for the person's own.
#include "agente/motor.h"
#include "base/erro.h"

using namespace Qt::Literals::StringLiterals;

// Runs after a build turn and brings the project's memory file up to date through a side question
// to the agent. It stops early without a client or session, when m_pessoal is set, or when the
// turn left the source alone. The app's own file is rewritten whole from the agent's reply, while
// a file belonging to the person goes to _registrarNaMemoriaDaPessoa, which only adds lines. A
// failed write ends as a line in the log, not as an exception to the caller.
QCoro::Task<> Motor::_atualizarNotas(QString nivel) {
    if (!m_cliente || !m_sessao || m_pessoal)
        co_return;
    // Taken before the first co_await: the engine can be destroyed while this coroutine is
    // suspended, so the guard is tested after each wait, before any member is touched.
    auto vivo = guarda(this);
    const QString projeto = pasta();
    const ControleDeQualidade::ArquivoDeMemoria memoria =
        ControleDeQualidade::arquivoDeMemoria(projeto);
    const QString nome = memoria.nome;
    if (!_mexeuNoCodigo()) {
        anotar(u"memória: a obra não mexeu em código; "_s + nome + u" fica como está"_s);
        co_return;
    }
    if (!memoria.proprio) {
        co_await _registrarNaMemoriaDaPessoa(m_cliente, *m_sessao, nivel, nome);
        co_return;
    }

    // Read before the question because it goes into the message; being empty or not later picks
    // "criado" or "atualizado" for the log.
    const QString atual = ControleDeQualidade::lerMemoriaNossa(projeto, nome);
    _passoDeQualidade(u"memoria"_s);
    const std::optional<RespostaLateral> lado = co_await _perguntarAoLado(
        m_cliente, *m_sessao, nivel, ControleDeQualidade::mensagemDeNotas(atual, nome));
    if (!vivo || !lado)
        co_return;
    if (lado->erro) {
        anotar(u"memória: "_s + *lado->erro);
        co_return;
    }
    const std::optional<QString> novo = ControleDeQualidade::lerNotasDaResposta(lado->texto);
    if (!novo) {
        anotar(u"memória: resposta fora do formato, "_s + nome + u' ' +
               (atual.isEmpty() ? u"não criado"_s : u"mantido"_s));
        co_return;
    }
    // The error text is kept here so that logging it waits until the guard has been tested.
    std::optional<QString> falhou;
    try {
        co_await ControleDeQualidade::gravarMemoriaNossa(projeto, nome, *novo);
    } catch (const std::exception& e) {
        falhou = textoDoErro(e);
    }
    if (!vivo)
        co_return;
    if (falhou) {
        anotar(u"memória: não deu para gravar ("_s + *falhou + u')');
        co_return;
    }
    anotar(u"memória: "_s + nome + u' ' + (atual.isEmpty() ? u"criado"_s : u"atualizado"_s) +
           u", "_s + QString::number(novo->size()) + u" chars"_s);
}

// The strings are taken by value so the coroutine frame owns them across its suspensions.
QCoro::Task<> Motor::_registrarNaMemoriaDaPessoa(AcpCliente* cliente, QString sessao, QString nivel,
                                                 QString nome) {
    auto vivo = guarda(this);
    const QString projeto = pasta();
    _passoDeQualidade(u"memoria"_s);
    const std::optional<RespostaLateral> lado =
        co_await _perguntarAoLado(cliente, std::move(sessao), std::move(nivel),
                                  ControleDeQualidade::mensagemDeRegistro(nome));
    if (!vivo || !lado)
        co_return;
    if (lado->erro) {
        anotar(u"memória: "_s + *lado->erro);
        co_return;
    }
    const std::optional<QString> linhas = ControleDeQualidade::lerRegistroDaResposta(lado->texto);
    if (!linhas) {
        anotar(u"memória: nada a registrar em "_s + nome);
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
        anotar(u"memória: não deu para gravar em "_s + nome + u" ("_s + *falhou + u')');
        co_return;
    }
    // Lines are separated by newlines, so two newlines in the text are reported as 3 lines.
    anotar(u"memória: "_s + nome + u" ganhou "_s + QString::number(linhas->count(u'\n') + 1) +
           u" linha(s)"_s);
}
