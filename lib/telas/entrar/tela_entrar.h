#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <optional>

class CampoTexto;
class ErroApi;
class QVBoxLayout;

// The screen shown while the person is signed out: an account sign-in (e-mail and password),
// a sign-in in the browser (plain or through Google) and a sign-in with an access key. It
// never navigates: on success it stays busy and the root view replaces it once the session is
// dentro. Texts from outside (the brand name, a failure's own text) are plain text.
//
// Read back by tests through its children's object names: the fields "email", "senha" and
// "chave" (CampoTexto), the buttons "google" (its property "esperando" true while its spinner
// shows), "navegador", "entrar" and "voltar" (Botao), the links "criar", "esqueci" and
// "comChave", and the error line "erro" (a QLabel, present only with a message).
class TelaEntrar : public QWidget {
    Q_OBJECT
public:
    explicit TelaEntrar(QWidget* pai = nullptr);

    bool ocupado() const { return m_ocupado; }
    bool esperandoNavegador() const { return m_esperandoNavegador; }
    bool comChave() const { return m_comChave; }
    std::optional<QString> erro() const { return m_erro; }
    std::optional<QString> campoDoErro() const { return m_campoDoErro; }

protected:
    void paintEvent(QPaintEvent* e) override;
    bool event(QEvent* e) override;

private:
    void _pelaConta();
    void _peloNavegador(bool google = false);
    void _pelaChave();
    void _abrirNoSite(const QString& caminho);
    static QString _textoDoErro(const ErroApi& erro);
    void _falhou(const QString& texto, std::optional<QString> campo = std::nullopt);
    // The end of a sign-in call that did not fail: when the session did not turn dentro, the
    // screen would stay busy for ever.
    void _semFalha();
    void _mostrarChave(bool comChave);

    void montarForma();
    // `nova`: the form is shown anew (the first one, or the other kind), and its first field
    // takes the focus.
    QWidget* formaDaConta(bool nova);
    QWidget* formaDaChave(bool nova);
    CampoTexto* campo(const QString& nome, const QString& rotulo, QString& texto, bool senha,
                      bool mono, const QString& dica);
    void lerTema();

    QString m_email, m_senha, m_chave; // the fields' texts, kept across rebuilds
    bool m_ocupado = false;
    bool m_esperandoNavegador = false;
    bool m_comChave = false;
    std::optional<QString> m_erro;
    std::optional<QString> m_campoDoErro;
    QString m_focoEm; // the field that had the focus before a rebuild

    QWidget* m_cartao;
    QVBoxLayout* m_noCartao;
    QPointer<QWidget> m_forma;
    bool m_formaComChave = false; // the kind of form m_forma is
    class QLabel* m_marca;
    class QLabel* m_slogan;
};
