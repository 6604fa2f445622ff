// What the engine gives the quality work: npm runs and the light scope of a turn.
#include "agente/motor.h"
#include "maquina/maquina.h"

using namespace Qt::Literals::StringLiterals;

QCoro::Task<ResultadoDoNpm> Motor::_rodarNpm(QString npm, QStringList argumentos, QString rotulo,
                                             std::chrono::milliseconds limite) {
    // Plain output for the build logs the ladder reads and shows.
    const QMap<QString, QString> ambiente{
        {u"NO_COLOR"_s, u"1"_s}, {u"FORCE_COLOR"_s, u"0"_s}, {u"CI"_s, u"1"_s}};
    const ProcessoVivoPtr processo = co_await Maquina::eu().rodar(
        std::move(npm), std::move(argumentos), pasta(), std::move(rotulo), ambiente);
    // Nothing of the engine is touched from here on: it may be gone.
    constexpr int saiu = 0;
    constexpr int estourou = 1;
    PrimeiroDe corrida;
    const auto desfecho = corrida.tarefa(saiu, processo->saida());
    corrida.prazo(estourou, limite);
    if (co_await corrida == saiu && desfecho->valor)
        co_return ResultadoDoNpm{*desfecho->valor, processo->texto()};
    processo->matar(true);
    co_return ResultadoDoNpm{124, processo->texto()};
}

std::optional<EscopoLeve> Motor::_escopo() const {
    const ConfigQualidade config = ConfigQualidade::atual();
    if (!config.continuacaoLeve || !m_aprovado || !m_retratoDaFonte || m_retratoDaFonte->isEmpty())
        return std::nullopt;
    return ControleDeQualidade::escopoLeve(pasta(), *m_retratoDaFonte, config.leveMaxArquivos);
}
