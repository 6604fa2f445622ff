#include "agente/trabalhos/trabalhos.h"

#include "agente/motor/motor.h"
#include "agente/navegador/navegador.h"
#include "base/assincrono.h"
#include "base/diagnostico.h"
#include "base/erro.h"
#include "dados/projetos.h"
#include "dados/sincronizacao.h"
#include "nucleo/sessao_app.h"
#include "nucleo/textos.h"
#include "plataforma/janela.h"

#include <QCoroTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

// A released job closes in the background; the task keeps it alive until its engine is closed.
QCoro::Task<> fecharSolto(TrabalhoPtr trabalho) {
    co_await trabalho->_encerrar();
}

} // namespace

Trabalhos& Trabalhos::eu() {
    static auto* unico = new Trabalhos;
    return *unico;
}

std::unique_ptr<Motor> Trabalhos::fabricaPadrao(const ProjetoLocal& projeto) {
    // The engine keeps the language of the moment it was made for its whole life.
    return std::make_unique<Motor>(projeto.pasta, projeto.id, T::idioma,
                                   projeto.tipo == TipoProjeto::pessoal);
}

void Trabalhos::definirFabrica(Fabrica fabrica) {
    m_fabrica = fabrica ? std::move(fabrica) : Fabrica(&Trabalhos::fabricaPadrao);
}

qsizetype Trabalhos::_indice(const QString& id) const {
    for (qsizetype i = 0; i < m_porProjeto.size(); ++i)
        if (m_porProjeto.at(i).first == id)
            return i;
    return -1;
}

TrabalhoPtr Trabalhos::achar(const QString& id) const {
    const qsizetype i = _indice(id);
    return i < 0 ? nullptr : m_porProjeto.at(i).second;
}

TrabalhoPtr Trabalhos::de(const ProjetoLocalPtr& projeto) {
    if (TrabalhoPtr existente = achar(projeto->id))
        return existente;
    auto novo = std::make_shared<TrabalhoDoProjeto>(projeto, *this);
    m_porProjeto.append({projeto->id, novo});
    return novo;
}

QCoro::Task<> Trabalhos::encerrar(QString id) {
    const qsizetype i = _indice(id);
    if (i < 0)
        co_return;
    TrabalhoPtr trabalho = m_porProjeto.takeAt(i).second;
    co_await trabalho->_encerrar();
    emit mudou();
}

QCoro::Task<> Trabalhos::fecharTudo() {
    const auto todos = std::exchange(m_porProjeto, {});
    for (const auto& [id, trabalho] : todos) {
        try {
            co_await trabalho->_guardarAoFechar();
        } catch (const std::exception& e) {
            // Like every best-effort failure of the registry: one line on standard output,
            // none in the diagnostic log.
            imprimir(u"guardar a conversa ao fechar falhou: "_s + textoDoErro(e));
        }
        co_await trabalho->_encerrar();
    }
    // What a failed save left only in memory (a job released since, the project list) gets
    // its last chance.
    Projetos::eu().gravarPendentes();
}

bool Trabalhos::trabalhando(const QString& id) const {
    const TrabalhoPtr t = achar(id);
    return t && t->trabalhando();
}

bool Trabalhos::esperandoPermissao(const QString& id) const {
    const TrabalhoPtr t = achar(id);
    return t && t->motor().pedidoPermissao() != nullptr;
}

void Trabalhos::_talvezSoltar(TrabalhoDoProjeto* trabalho) {
    // A closed job was already taken out and closed by whoever closed it.
    if (trabalho->telas() >= 1 || trabalho->trabalhando() || trabalho->encerrado())
        return;
    const QString id = trabalho->projeto()->id;
    const qsizetype i = _indice(id);
    if (i >= 0 && m_porProjeto.at(i).second.get() == trabalho)
        m_porProjeto.removeAt(i);
    rodarSolto(fecharSolto(trabalho->shared_from_this()), u"trabalhos"_s);
    emit mudou();
}

QCoro::Task<> Trabalhos::_depoisDoTurno(ProjetoLocalPtr projeto, Desfecho desfecho,
                                        std::shared_ptr<std::atomic<bool>> cancelar) {
    // A pass after the one the turn ended in: writing a long conversation (thousands of steps
    // serialised) in the same pass held the window twice as long.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await Projetos::eu().gravarConversa(projeto);
    co_await SessaoApp::eu().atualizarSaldo();
    // With an access key there is no account on the site to send to.
    if (SessaoApp::eu().modoEntrada() != ModoEntrada::sessao)
        co_return;
    const bool obra = desfecho == Desfecho::obra;
    if (!projeto->idSite && (projeto->soLocal || !obra))
        co_return;
    try {
        co_await Sincronizacao::mandarParaOSite(projeto, obra, cancelar);
    } catch (const std::exception& e) {
        imprimir(u"sincronização com o site falhou: "_s + textoDoErro(e));
    }
}

QCoro::Task<> Trabalhos::_devolverATela(qint64 inicioMs) {
    try {
        const SituacaoDoNavegador situacao = co_await Navegador::situacao();
        // The extension followed the agent into the browser during this turn (or just before).
        if (situacao.seguiuEm && *situacao.seguiuEm >= inicioMs - 1000)
            co_await Janela::trazerParaFrente();
        if (situacao.estado == EstadoChrome::ligado || situacao.estado == EstadoChrome::pausado)
            co_await Navegador::marcar();
    } catch (const std::exception& e) {
        imprimir(u"devolver a tela no fim do turno falhou: "_s + textoDoErro(e));
    }
}
