#pragma once

#include "dados/projeto_local.h"

#include <QCoroTask>
#include <QScrollArea>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The project screen's publish tab: three cards, one under the other, for the website on the
// service's host, the Android bundle for Google Play and the iOS archive for the App Store.
// Each card keeps its own state while the panel lives (a new panel reads everything again);
// the work a card starts runs to its end without it, and the card takes no notice after it
// is gone.
class PainelPublicar : public QScrollArea {
    Q_OBJECT
public:
    // Picks one existing file: the picker's parent view, the type group's name and its
    // extensions (without dots); none when nothing was chosen.
    using Seletor = std::function<QCoro::Task<std::optional<QString>>(
        QWidget* contexto, QString tipo, QStringList extensoes)>;

    explicit PainelPublicar(ProjetoLocalPtr projeto, QWidget* pai = nullptr);

    ProjetoLocalPtr projeto() const { return m_projeto; }

    // The file picker of the credential rows: Qt's file dialog, opened without blocking the
    // event loop. Tests put their own in its place.
    Seletor escolherArquivo;
    static QCoro::Task<std::optional<QString>> seletorPadrao(QWidget* contexto, QString tipo,
                                                             QStringList extensoes);

private:
    ProjetoLocalPtr m_projeto;
};

// The keystore password dialog of the Google Play card, over the window of `contexto`: the
// text as typed after Enter or "salvar", none after "cancelar", Escape, a click on the
// backdrop or the window going away.
QCoro::Task<std::optional<QString>> pedirSenhaDoKeystore(QWidget* contexto);
