/*
 * Runs the work that follows a prompt in a fixed order: quality gate, icon and cover, skill
 * harvest, memory notes. The gate's results decide which later stages run, so it has to finish
 * first. A cancel is looked for again before the images, the harvest and the notes.
 */
#include "agente/motor/depois/depois_do_prompt.h"

#include "agente/motor/depois/colheita_e_notas.h"
#include "agente/motor/depois/icone_e_capa.h"
#include "agente/motor/depois/portao_de_qualidade.h"
#include "agente/motor/prompt_vigiado.h"
#include "agente/motor/transcricao.h"
#include "agente/motor/turno/antes_do_turno.h"
#include "base/assincrono.h"
#include "base/costuras.h"
#include "nucleo/config_remota.h"

#include <QStringList>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

DepoisDoPrompt::DepoisDoPrompt(ApoioDepoisDoPrompt& motor, PortaoDeQualidade& portao,
                               IconeECapa& imagem, ColheitaENotas& colheita, QObject* pai)
    : QObject(pai), m_motor(motor), m_portao(portao), m_imagem(imagem), m_colheita(colheita) {}

void DepoisDoPrompt::antesDoPrompt() {
    m_portao.tirarRetrato();
    m_imagem.esquecerDescricao();
}

QCoro::Task<> DepoisDoPrompt::rodar(QString pedidoComContexto, QString esforco, QString nivel,
                                    std::optional<QString> elogio) {
    // An optional hook, called synchronously with the arguments before work starts.
    if (const auto& aviso = costuras().aoTrabalharDepoisDoPrompt)
        aviso(pedidoComContexto, esforco, nivel);
    auto vivo = guarda(this);
    co_await m_portao.conferir(pedidoComContexto, esforco, nivel);
    if (!vivo)
        co_return;

    // Tested once for both images, and only after conferir has ended, since buildOk and
    // mexeuNoCodigo come from the gate.
    if (!m_motor.pessoal() && m_portao.buildOk() && !m_motor.cancelado() &&
        m_portao.mexeuNoCodigo()) {
        co_await m_imagem.fazerIcone(pedidoComContexto);
        if (!vivo)
            co_return;
        co_await m_imagem.fazerCapa(pedidoComContexto);
        if (!vivo)
            co_return;
    }

    // "auto" is replaced by the configured default because the side prompts build a model name
    // from this value. Both the harvest and the notes use it.
    const QString modelo = nivel == u"auto"_s ? ConfigRemota::atual().modeloPadrao() : nivel;
    if (m_motor.colheita() && !m_motor.cancelado()) {
        const QSet<QString>& etiquetas = m_motor.prompt().etiquetas();
        const bool comAtrito = !etiquetas.isEmpty();
        const bool semAtrito =
            !comAtrito && !elogio && AntesDoTurno::fezAlgumaCoisa(m_motor.transcricao().passos());
        // Friction counts only when the build passed; praise is enough by itself, even with a
        // failed build. With no tags and no praise, the turn must have done something.
        if ((comAtrito && m_portao.buildOk()) || elogio || semAtrito) {
            // In a stable order: the set of tags has none of its own.
            QStringList tags(etiquetas.cbegin(), etiquetas.cend());
            std::sort(tags.begin(), tags.end());
            co_await m_colheita.colherSkill(modelo, semAtrito, std::move(tags), elogio);
            if (!vivo)
                co_return;
        }
    }

    if (!m_motor.cancelado()) {
        // Passed as a question, so it is asked only after atualizarNotas has found a session and a
        // project that is not personal.
        const PortaoDeQualidade* portao = &m_portao;
        const std::function<bool()> mexeu = [portao] { return portao->mexeuNoCodigo(); };
        co_await m_colheita.atualizarNotas(modelo, mexeu);
    }
}
