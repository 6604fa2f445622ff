// The Google Play upload through the Android Publisher API, as a service account.
#include "agente/lojas/api_da_play.h"
#include "agente/lojas/lojas.h"
#include "base/costuras.h"
#include "nucleo/cofre.h"

#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kEscopoDaPlay = u"https://www.googleapis.com/auth/androidpublisher"_s;

} // namespace

QCoro::Task<qint64> Lojas::enviarParaPlay(Progresso progresso, QString aab, FaixaPlay faixa,
                                          QString pacote) {
    // Both local checks come before any network use, in this order.
    const std::optional<QString> guardada = co_await Cofre::ler(u"play_service_account"_s);
    if (!guardada || guardada->isEmpty())
        throw ErroLoja(u"sem_credencial"_s, u"play"_s);
    if (!QFileInfo(aab).isFile())
        throw ErroLoja(u"sem_aab"_s);

    // Closed on every path when it goes out of scope, a failure's included.
    ClienteDaContaDeServico cliente(ContaDeServico::deTexto(*guardada), {kEscopoDaPlay});
    const Costuras& c = costuras();
    if (!c.tokenDaPlay.isEmpty())
        cliente.enderecoDoToken = c.tokenDaPlay;
    cliente.inatividade = c.inatividadeDaPlay;
    ApiDaPlay api(cliente);
    if (!c.raizDaPlay.isEmpty())
        api.raiz = c.raizDaPlay;

    // The account proves itself before the first step is shown.
    co_await cliente.token();
    auto avisar = [&progresso](const QString& texto) {
        if (progresso)
            progresso(texto);
    };
    avisar(u"abrindo a edição"_s);
    const QString edicao = co_await api.abrirEdicao(pacote);
    avisar(u"enviando o pacote"_s);
    const qint64 versionCode = co_await api.enviarPacote(pacote, edicao, aab);
    avisar(u"colocando na faixa"_s);
    co_await api.colocarNaFaixa(pacote, edicao, faixa, versionCode);
    avisar(u"confirmando"_s);
    co_await api.confirmar(pacote, edicao);
    co_return versionCode;
}
