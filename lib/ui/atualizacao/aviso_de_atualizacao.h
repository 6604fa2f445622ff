#pragma once

#include <QCoroTask>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>

class Atualizador;
class Botao;
enum class FaseAtualizacao;

// The placeholders of every updater text: {pasta} the folder an install replaces, {url} the
// service's download page, {v} the offered version (empty without an offer).
QMap<QString, QString> _variaveisDoErro(const Atualizador& atualizador);
QString _pastaDoApp();

// Asks whether to install, and installs only after a yes.
QCoro::Task<> _instalarComAviso(QWidget* contexto, Atualizador& atualizador);

// Text that wraps to at most a few lines, the last cut with an ellipsis; always plain text.
class TextoLimitado : public QWidget {
    Q_OBJECT
public:
    explicit TextoLimitado(QString texto, int linhas = 4, QWidget* pai = nullptr);
    const QString& texto() const { return m_texto; }
    // The lines as drawn at `largura`.
    QStringList linhasEm(int largura) const;
    void definirFonte(const QFont& fonte, const QColor& cor);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int largura) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QString m_texto;
    int m_linhas;
    QColor m_cor;
};

// The banner's body: the updater's phase as one row (icon, title, subtitle, action, close
// button) above a thin progress bar while downloading.
class _Faixa : public QWidget {
    Q_OBJECT
public:
    // `aoFechar` runs after the close button did its updater work.
    _Faixa(Atualizador& atualizador, std::function<void()> aoFechar, QWidget* pai = nullptr);
    // The banner's retry: checks again after a network failure or without an offer, opens the
    // download page after a failure no retry gets past (Atualizador::falhaDoLugar), else
    // downloads again.
    static void _tentarDeNovo(Atualizador& atualizador);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Atualizador& m_atualizador;
};

// The update banner above every signed-in screen; shown only when there is something to act
// on. Follows Atualizador::eu, and the session's language (T::idioma) when it notifies.
class BarraDeAtualizacao : public QWidget {
    Q_OBJECT
public:
    explicit BarraDeAtualizacao(QWidget* pai = nullptr);
    _Faixa* faixa() const { return m_faixa; }

protected:
    bool event(QEvent* e) override;

private:
    void reconstruir();
    void traduzir();

    QPointer<_Faixa> m_faixa;
    QString m_idioma; // the language the banner was built in
    // Closed in pronto or erro: hidden while the updater stays in that phase with that code.
    std::optional<std::pair<FaseAtualizacao, std::optional<QString>>> m_fechadaEm;
};

// The update card of the account screen: the running version, the updater's status and its
// action, and a manual check. Follows Atualizador::eu (the account screen builds it again on
// a new language).
class CartaoDeAtualizacao : public QWidget {
    Q_OBJECT
public:
    explicit CartaoDeAtualizacao(QWidget* pai = nullptr);

protected:
    bool event(QEvent* e) override;

private:
    void reconstruir();

    QPointer<QWidget> m_cartao;
};
