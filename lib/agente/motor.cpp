#include "agente/motor.h"

#include "agente/acp/acp_cliente.h"
#include "base/diagnostico.h"
#include "base/assincrono.h"
#include "maquina/maquina.h"
#include "maquina/processos.h"

#include <cstdio>
#include <utility>

using namespace Qt::Literals::StringLiterals;

QString nomeDoEstado(EstadoMotor estado) {
    switch (estado) {
    case EstadoMotor::fechado:
        return u"fechado"_s;
    case EstadoMotor::abrindo:
        return u"abrindo"_s;
    case EstadoMotor::pronto:
        return u"pronto"_s;
    case EstadoMotor::trabalhando:
        return u"trabalhando"_s;
    case EstadoMotor::erro:
        return u"erro"_s;
    }
    return {};
}

QString textoDoEstado(EstadoMotor estado) {
    return u"EstadoMotor."_s + nomeDoEstado(estado);
}

QString textoDoDesfecho(Desfecho desfecho) {
    switch (desfecho) {
    case Desfecho::conversa:
        return u"Desfecho.conversa"_s;
    case Desfecho::obra:
        return u"Desfecho.obra"_s;
    case Desfecho::plano:
        return u"Desfecho.plano"_s;
    case Desfecho::aprovar:
        return u"Desfecho.aprovar"_s;
    case Desfecho::precisaProjeto:
        return u"Desfecho.precisaProjeto"_s;
    }
    return {};
}

Motor::Motor(QString pasta, QString id, QString idioma, bool pessoal, QObject* pai)
    : QObject(pai), m_pasta(std::move(pasta)), m_id(std::move(id)), m_idioma(std::move(idioma)),
      m_pessoal(pessoal) {}

Motor::~Motor() {
    // A question still waiting would keep its handler suspended for ever. The handlers resume
    // later, find the engine gone and answer "cancelled".
    _cancelarPerguntas();
    _apagarConfigTemporaria();
}

void Motor::_mudar(EstadoMotor estado, std::optional<QString> erro) {
    m_estado = estado;
    m_erro = std::move(erro);
    if (estado == EstadoMotor::erro)
        _trilha(u"estado=erro ("_s + m_erro.value_or(QString()) + u")"_s);
    emit mudou();
}

void Motor::_trilhaDoCliente(const QString& linha) {
    if (m_trilha.size() >= limiteDaTrilha)
        m_trilha.removeFirst();
    m_trilha.append(linha);
    emit mudou();
}

void Motor::_trilha(const QString& linha) {
    _trilhaDoCliente(linha);
    const QByteArray eco = ("TOLVENDO-MOTOR: "_ba + linha.toUtf8() + '\n');
    std::fwrite(eco.constData(), 1, static_cast<size_t>(eco.size()), stdout);
    std::fflush(stdout);
    anotarDiagnostico(linha);
}

AcpCliente* Motor::_novoCliente(std::unique_ptr<AcpTransporte> transporte) {
    auto* cliente = new AcpCliente(std::move(transporte),
                                   [this](const QString& linha) { _trilhaDoCliente(linha); });
    _ligarCliente(cliente);
    return cliente;
}

void Motor::_ligarCliente(AcpCliente* cliente) {
    cliente->setParent(this);
    m_cliente = cliente;
    _ligarManipuladores(cliente);
    connect(cliente, &AcpCliente::aviso, this,
            [this](const AcpAviso& aviso) { _receberAviso(aviso.metodo, aviso.params); });
    connect(cliente, &AcpCliente::aoMorrer, this, [this, cliente] {
        // Only the agent this engine runs now counts: a client closed earlier may still report.
        if (cliente == m_cliente && m_estado != EstadoMotor::fechado)
            _mudar(EstadoMotor::erro, QString::fromLatin1(erroMotorCaiu));
    });
}

void Motor::_ligarManipuladores(AcpCliente* cliente) {
    // Each handler takes its params by value; the member coroutines guard `this` themselves.
    const auto ligar = [this, cliente](const char* metodo,
                                       QCoro::Task<QJsonObject> (Motor::*f)(QJsonObject)) {
        cliente->quando(QString::fromLatin1(metodo),
                        [this, f](QJsonObject params) { return (this->*f)(std::move(params)); });
    };
    ligar("session/request_permission", &Motor::_pedirPermissao);
    ligar("fs/read_text_file", &Motor::_lerArquivo);
    ligar("fs/write_text_file", &Motor::_gravarArquivo);
    ligar("terminal/create", &Motor::_criarTerminal);
    ligar("terminal/output", &Motor::_saidaDoTerminal);
    ligar("terminal/wait_for_exit", &Motor::_esperarTerminal);
    ligar("terminal/kill", &Motor::_matarTerminal);
    ligar("terminal/release", &Motor::_soltarTerminal);
}

QCoro::Task<> Motor::fechar() {
    auto vivo = guarda(this);
    // No notification here: the state alone must not look like a fresh failure or success.
    m_estado = EstadoMotor::fechado;
    ++m_geracao;

    _matarTerminais();
    m_terminais.clear();
    // The agent that asked is going away; a question left on screen could never be answered.
    _cancelarPerguntas();

    if (AcpCliente* cliente = std::exchange(m_cliente, nullptr)) {
        // Detached first: should the engine go away meanwhile, the client must still finish.
        cliente->setParent(nullptr);
        try {
            co_await cliente->fechar();
        } catch (const std::exception& e) {
            if (vivo)
                _trilhaDoCliente(u"fechar: "_s + textoDoErro(e));
        }
        cliente->deleteLater();
        if (!vivo)
            co_return;
    }
    m_sessao.reset();
    m_sessaoIniciada = false;
    m_aceitaInjecao = false;

    if (auto arquivo = std::exchange(m_arquivoDeGrupos, std::nullopt))
        co_await Processos::derrubarAnotados(*arquivo);
    if (vivo)
        _apagarConfigTemporaria();
    if (vivo)
        emit mudou();
}
