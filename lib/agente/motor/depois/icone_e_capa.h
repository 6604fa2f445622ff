#pragma once

#include "agente/motor/apoios.h"
#include "dados/projeto_local.h"

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// The work after a build turn that gives the app an icon and a cover: a short description by
// the service model, then the preview script's image modes, then the icon's tags in the pages.
// Best effort: each failure is one trail line and, once the running step shows, a skip step;
// nothing is thrown.
class IconeECapa : public QObject {
public:
    explicit IconeECapa(ApoioDaImagem& motor, QObject* pai = nullptr);

    // The icon (when the template's is still there), with its tags in the index pages.
    QCoro::Task<> fazerIcone(QString pedido);
    // The cover (when there is none).
    QCoro::Task<> fazerCapa(QString pedido);
    // The app described by the service model for its icon and cover, asked once per turn
    // (descricaoDoApp keeps it) and raced against the cancel; none without a key, after a
    // cancel or a failure, or when the reply names no symbol.
    QCoro::Task<std::optional<QMap<QString, QString>>> descreverApp(QString pedido);
    // The preview script of the configuration folder with node and `argumentos`, in the
    // project folder under `rotulo`, its tree killed at once past the image limit: the last
    // trimmed output line beginning with "{", or none.
    QCoro::Task<std::optional<QString>> rodarImagemCli(QStringList argumentos, QString rotulo);
    // The engine's project as a record: its id and folder, kind web, the registered project's
    // site id.
    ProjetoLocal projetoAtual() const;

    // The app's description, cached for one turn; a new build turn forgets it.
    const std::optional<QMap<QString, QString>>& descricaoDoApp() const { return m_descricao; }
    void esquecerDescricao() { m_descricao.reset(); }

private:
    // The checks both pictures share, in their order: a web build that still needs the picture,
    // generation on at the service, a key in the vault. The trail lines are named by `rotulo`
    // ("ícone", "capa"); true once the running step `passo` shows.
    QCoro::Task<bool> _comecarImagem(QString rotulo, bool precisa, QString passo);
    // A quality step, shown at once.
    void _passoDeQualidade(const QString& texto);

    ApoioDaImagem& m_motor;
    std::optional<QMap<QString, QString>> m_descricao;
};
