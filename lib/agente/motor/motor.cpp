/*
 * Builds the parts of a project's engine around one shared base and hands each call to the part
 * that does the work. Turns go to m_turno; injected requests and context summaries go to
 * m_intervencoes.
 */
#include "agente/motor/motor.h"

// The parts are handed references to one another, so initialisation, which follows the declaration
// order in the class, must put m_base first and m_turno, which needs m_antes and m_depois, last.
Motor::Motor(QString pasta, QString id, QString idioma, bool pessoal, QObject* pai)
    : QObject(pai), m_base(std::move(pasta), std::move(id), std::move(idioma), pessoal),
      m_intervencoes(m_base), m_antes(m_base, m_intervencoes), m_testes(m_base),
      m_portao(m_base, m_testes), m_imagem(m_base), m_colheita(m_base),
      m_depois(m_base, m_portao, m_imagem, m_colheita), m_turno(m_base, m_antes, m_depois) {
    // Signal to signal: listeners connect to the facade and need not know the base.
    connect(&m_base, &BaseDoMotor::mudou, this, &Motor::mudou);
    connect(&m_base, &BaseDoMotor::mudouNaTela, this, &Motor::mudouNaTela);
}

Motor::~Motor() = default;

QCoro::Task<Desfecho> Motor::enviar(QString pedido, QList<Anexo> anexos, Historico historico,
                                    QString esforco, std::optional<QString> estilo, QString nivel,
                                    OpcoesDoEnvio opcoes) {
    // Returns the part's own task without awaiting it, so no second coroutine frame is made here.
    // The arguments are moved on, so they must not be used after this call.
    return m_turno.enviar(std::move(pedido), std::move(anexos), std::move(historico),
                          std::move(esforco), std::move(estilo), std::move(nivel), opcoes);
}

QCoro::Task<Desfecho> Motor::conversarSobre(ContextoDoCartao cartao, Historico historico,
                                            QString esforco, QString nivel) {
    return m_turno.conversarSobre(std::move(cartao), std::move(historico), std::move(esforco),
                                  std::move(nivel));
}

QCoro::Task<> Motor::construirOPlano(QString plano, QList<Anexo> anexos, Historico historico,
                                     QString esforco, std::optional<QString> estilo,
                                     QString nivel) {
    return m_turno.construirOPlano(std::move(plano), std::move(anexos), std::move(historico),
                                   std::move(esforco), std::move(estilo), std::move(nivel));
}

QCoro::Task<> Motor::trocarModelo(QString esforco, QString nivel) {
    return m_turno.trocarModelo(std::move(esforco), std::move(nivel));
}

QCoro::Task<> Motor::injetar(QString texto, QList<Anexo> anexos) {
    return m_intervencoes.injetar(std::move(texto), std::move(anexos));
}

QCoro::Task<bool> Motor::compactar(QString foco) {
    return m_intervencoes.compactar(std::move(foco));
}
