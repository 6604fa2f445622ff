#include "agente/motor/base_do_motor.h"

#include "agente/acp/acp_cliente.h"
#include "agente/marcas.h"
#include "agente/motor/fim_do_agente.h"
#include "base/assincrono.h"
#include "base/diagnostico.h"
#include "base/nomes.h"
#include "maquina/maquina.h"
#include "maquina/processos.h"

#include <QPointer>

#include <cstdio>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

const TabelaDeNomes<EstadoMotor>& nomesDosEstados() {
    static const TabelaDeNomes<EstadoMotor> nomes{
        {EstadoMotor::fechado, u"fechado"_s}, {EstadoMotor::abrindo, u"abrindo"_s},
        {EstadoMotor::pronto, u"pronto"_s},   {EstadoMotor::trabalhando, u"trabalhando"_s},
        {EstadoMotor::erro, u"erro"_s},
    };
    return nomes;
}

} // namespace

QString nomeDoEstado(EstadoMotor estado) {
    return nomesDosEstados().nome(estado);
}

QString textoDoEstado(EstadoMotor estado) {
    return u"EstadoMotor."_s + nomeDoEstado(estado);
}

BaseDoMotor::BaseDoMotor(QString pasta, QString id, QString idioma, bool pessoal, QObject* pai)
    : QObject(pai), m_pasta(std::move(pasta)), m_id(std::move(id)), m_idioma(std::move(idioma)),
      m_pessoal(pessoal), m_transcricao(m_pasta.caminho(), m_pasta.real()),
      m_arquivos(m_pasta, [this] { return m_soConversa; }),
      m_terminais(m_pasta.caminho(), [this] { return m_soConversa; }),
      m_perguntas([this] { return m_soConversa; }, [this](const QString& l) { anotar(l); }),
      m_partida(m_pasta, m_id, m_idioma, m_pessoal, [this](const QString& l) { anotar(l); }),
      m_prompt([this](const QString& l) { anotar(l); },
               [this] { return m_perguntas.naTela() != nullptr; }) {
    connect(this, &BaseDoMotor::mudou, &m_avisoDeTela, &AvisoPorQuadro::marcar);
    connect(&m_avisoDeTela, &AvisoPorQuadro::avisou, this, &BaseDoMotor::mudouNaTela);
    connect(&m_terminais, &TerminaisDoAgente::mudou, this, &BaseDoMotor::mudou);
    connect(&m_perguntas, &PerguntasDePermissao::mudou, this, &BaseDoMotor::mudou);
    connect(&m_prompt, &PromptVigiado::mudou, this, &BaseDoMotor::mudou);

    // The other parts' steps go into the transcript, which owns the step list.
    connect(&m_perguntas, &PerguntasDePermissao::trocouANaTela, this,
            [this](const PedidoPermissaoPtr& anterior, const PedidoPermissaoPtr& atual) {
                if (anterior)
                    m_transcricao.tirarUltimoPassoDePermissao();
                if (atual)
                    m_transcricao.adicionarPasso(PerguntasDePermissao::passoDe(*atual));
            });
    connect(&m_prompt, &PromptVigiado::anotouPasso, this,
            [this](const Passo& passo) { m_transcricao.adicionarPasso(passo); });
    connect(&m_prompt, &PromptVigiado::fechouParagrafo, this,
            [this] { m_transcricao.abrirParagrafo(); });
}

BaseDoMotor::~BaseDoMotor() = default;

void BaseDoMotor::definirEstado(EstadoMotor estado, std::optional<QString> erro) {
    m_estado = estado;
    m_erro = std::move(erro);
    if (estado == EstadoMotor::erro)
        anotar(u"estado=erro ("_s + m_erro.value_or(QString()) + u")"_s);
    emit mudou();
}

void BaseDoMotor::definirErro(std::optional<QString> erro) {
    m_erro = std::move(erro);
    emit mudou();
}

void BaseDoMotor::anotarDoCliente(const QString& linha) {
    if (m_trilha.size() >= limiteDaTrilha)
        m_trilha.removeFirst();
    m_trilha.append(linha);
    emit mudou();
}

void BaseDoMotor::anotar(const QString& linha) {
    anotarDoCliente(linha);
    const QByteArray eco = ("TOLVENDO-MOTOR: "_ba + linha.toUtf8() + '\n');
    std::fwrite(eco.constData(), 1, static_cast<size_t>(eco.size()), stdout);
    std::fflush(stdout);
    anotarDiagnostico(linha);
}

void BaseDoMotor::receberAviso(const QString& metodo, const QJsonObject& params) {
    if (metodo != u"session/update")
        return;
    _aplicarAviso(AvisoDeSessao::deJson(params));
}

void BaseDoMotor::receberAviso(const AcpAviso& aviso) {
    if (aviso.metodo != u"session/update")
        return;
    // A chunk, nearly every update of a turn, is read once from its text into its record.
    if (!aviso.paramsJson().isEmpty()) {
        if (const std::optional<AvisoDeSessao> lido = AvisoDeSessao::deTexto(aviso.paramsJson())) {
            _aplicarAviso(*lido);
            return;
        }
    }
    _aplicarAviso(AvisoDeSessao::deJson(aviso.params()));
}

void BaseDoMotor::_aplicarAviso(const AvisoDeSessao& aviso) {
    if (!aviso.temUpdate())
        return;
    // The watchdog hears of every update of the main session first.
    if (m_prompt.vigia() && m_sessao && aviso.sessao() == *m_sessao)
        aviso.update ? m_prompt.ouvir(*aviso.update) : m_prompt.ouvir(aviso.tipo, QJsonObject());
    const Transcricao::Mudanca mudanca = m_transcricao.aplicar(aviso);
    if (mudanca.linhaDaTrilha)
        anotar(*mudanca.linhaDaTrilha);
    if (mudanca.mudou)
        emit mudou();
}

void BaseDoMotor::adotar(AcpCliente* cliente, std::optional<QString> sessao,
                         std::optional<QString> arquivoDeGrupos) {
    _ligarCliente(cliente);
    cliente->definirLog([eu = QPointer<BaseDoMotor>(this)](const QString& linha) {
        // The client outlives the engine while it closes.
        if (eu)
            eu->anotarDoCliente(linha);
    });
    m_sessao = std::move(sessao);
    m_arquivoDeGrupos = std::move(arquivoDeGrupos);
}

void BaseDoMotor::_ligarCliente(AcpCliente* cliente) {
    cliente->setParent(this);
    m_cliente = cliente;
    m_arquivos.registrar(*cliente);
    m_terminais.registrar(*cliente);
    m_perguntas.registrar(*cliente);
    connect(cliente, &AcpCliente::aviso, this,
            [this](const AcpAviso& aviso) { receberAviso(aviso); });
    // Only the agent this engine runs now counts, and only an end nobody asked for: a client
    // closed earlier may still report, and one being closed reports the end it was asked for.
    const auto caiuSozinho = [this, cliente] {
        return cliente == m_cliente && m_estado != EstadoMotor::fechado &&
               !cliente->encerramentoPedido();
    };
    connect(cliente, &AcpCliente::terminou, this, [this, cliente, caiuSozinho](int codigo) {
        // Told at once, before the failed prompt moves the state: the diagnostic log is all that
        // outlives the engine, and without this the cause of the end would go with it.
        if (caiuSozinho())
            for (const QString& linha :
                 FimDoAgente::relato(codigo, cliente->ultimasLinhasDeErro(), m_segredosDoAgente))
                anotar(linha);
    });
    connect(cliente, &AcpCliente::aoMorrer, this, [this, caiuSozinho] {
        if (caiuSozinho())
            definirEstado(EstadoMotor::erro, QString::fromLatin1(ErroDoMotor::motorCaiu));
    });
}

QCoro::Task<> BaseDoMotor::fechar() {
    auto vivo = guarda(this);
    // No notification here: the state alone must not look like a fresh failure or success.
    m_estado = EstadoMotor::fechado;
    ++m_geracao;

    m_terminais.encerrar();
    // The agent that asked is going away; a question left on screen could never be answered.
    m_perguntas.cancelarTodas();
    co_await _soltarAgente();
    if (!vivo)
        co_return;
    m_partida.apagarConfigTemporaria();
    emit mudou();
}

QCoro::Task<> BaseDoMotor::_soltarAgente() {
    auto vivo = guarda(this);
    if (AcpCliente* cliente = std::exchange(m_cliente, nullptr)) {
        // Detached first: should the engine go away meanwhile, the client must still finish.
        cliente->setParent(nullptr);
        try {
            co_await cliente->fechar();
        } catch (const std::exception& e) {
            if (vivo)
                anotarDoCliente(u"fechar: "_s + textoDoErro(e));
        } catch (...) {
        }
        cliente->deleteLater();
        if (!vivo)
            co_return;
    }
    m_sessao.reset();
    m_sessaoIniciada = false;
    m_modoAplicado.reset();
    m_prompt.definirAceitaInjecao(false);
    if (auto arquivo = std::exchange(m_arquivoDeGrupos, std::nullopt))
        co_await Processos::derrubarAnotados(*arquivo);
}

void BaseDoMotor::pararOsPedidosDoAgente() {
    // A development server the agent left running would outlive the turn otherwise.
    m_terminais.matarTodos();
    // The agent ends its prompt only once its questions are answered.
    m_perguntas.cancelarTodas();
}

void BaseDoMotor::armarCancelamento() {
    m_prompt.definirCancelado(false);
    m_sinalDeCancelamento = std::make_unique<SinalDeCancelamento>();
}

void BaseDoMotor::desarmarCancelamento() {
    m_sinalDeCancelamento.reset();
}

void BaseDoMotor::marcarCancelado() {
    m_prompt.definirCancelado(true);
    // Every wait raced against the signal ends here, from the event queue.
    if (m_sinalDeCancelamento)
        m_sinalDeCancelamento->disparar();
}
