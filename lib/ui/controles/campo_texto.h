#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;

// A labelled single-line text field on a rounded fill. With an error its border is red, at
// rest and with focus, and the error shows below it. Enter hands the text to `aoEnviar`.
class CampoTexto : public QWidget {
    Q_OBJECT
public:
    struct Dados {
        QString rotulo{}; // empty: none
        QString dica{};   // shown inside while empty
        QString texto{};  // the starting text
        bool senha = false;
        bool mono = false;
        QString erro{}; // empty: none
        std::function<void(const QString&)> aoEnviar{};
        bool autofoco = false; // takes the focus when first shown
        int linhas = 1;        // minimum lines; the field is single-line
    };

    explicit CampoTexto(Dados dados, QWidget* pai = nullptr);

    // The edited text's controller and its focus.
    QLineEdit* controle() const { return m_linha; }
    QString texto() const;
    bool temErro() const { return !m_dados.erro.isEmpty(); }

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* alvo, QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void lerTema();
    void coresDaLinha();

    Dados m_dados;
    QLabel* m_rotulo = nullptr;
    QWidget* m_moldura;
    QLineEdit* m_linha;
    QLabel* m_erro = nullptr;
    bool m_focado = false;
    bool m_jaMostrado = false;
};
