#pragma once

#include "nucleo/cores.h"
#include "ui/controles/montar_tema.h"
#include "ui/recados/recado.h"

#include <QCoroTask>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <optional>

class Botao;

// Resets the usage window `janela` ("semana": the week, anything else: the 5-hour window),
// through the record of seams when a test replaced it, else through SessaoApp::eu(), which
// replaces the usage it holds. Fails with ErroApi as the service call does.
QCoro::Task<> zerarJanela(QString janela);

// A paragraph of plain text wrapped at the view's width, its lines `estilo.alturaDaLinha`
// times the size apart; QLabel has no line height of its own. text() is what it shows.
class Paragrafo : public QLabel {
    Q_OBJECT
public:
    explicit Paragrafo(QWidget* pai = nullptr);
    void definirEstilo(const EstiloDeTexto& estilo);
    const EstiloDeTexto& estilo() const { return m_estilo; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int largura) const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    EstiloDeTexto m_estilo;
};

// The content of a service-reply dialog: its title, its text, the error of a failed reset
// under it, and its buttons, side by side at the right or, when they do not fit, stacked
// 8 px apart. A reset button runs zerarJanela; while it runs that button shows the spinner
// and every button is disabled. It asks its holder to close through `fechar`.
class JanelaRecado : public QWidget {
    Q_OBJECT
public:
    static constexpr int larguraDoTexto = 420;

    explicit JanelaRecado(Recado recado, QWidget* pai = nullptr);

    const Recado& recado() const { return m_recado; }
    // The window whose reset runs, and the message of the last failed reset.
    const std::optional<QString>& zerando() const { return m_zerando; }
    const std::optional<QString>& erro() const { return m_erro; }
    // The buttons, in the order of the actions.
    QList<Botao*> botoes() const;
    // The error line under the text (hidden while there is none).
    Paragrafo* rotuloDoErro() const { return m_rotuloDoErro; }

signals:
    // The dialog is done: its holder closes it.
    void fechar();

protected:
    bool event(QEvent* e) override;

private:
    void _pintar();
    void _montar();
    void _tocar(const AcaoRecado& acao);
    QCoro::Task<> _zerar(QString janela);

    Recado m_recado;
    std::optional<QString> m_zerando;
    std::optional<QString> m_erro;
    QLabel* m_titulo;
    Paragrafo* m_texto;
    Paragrafo* m_rotuloDoErro;
    QWidget* m_fileira;
};

// Shows `recado` in a dialog drawn inside the window of `contexto`, over a dimmed backdrop,
// in `cores` (a palette that outlives the dialog, as Cores::escuras() and SessaoApp::cores()
// do); Escape or a click on the backdrop closes it. Ends when the dialog closes; at once,
// showing nothing, without a context.
QCoro::Task<> mostrarRecado(QWidget* contexto, const Cores& cores, Recado recado);
