import { DialogFrame } from "../components/DialogFrame";
import type { UserAuthState } from "../types";
import { shownText } from "./shownText";

export interface AccountDialogProps {
  currentUser: UserAuthState | null;
  mailInput: string;
  passwordInput: string;
  accountBusy: boolean;
  onMailInput: (text: string) => void;
  onPasswordInput: (text: string) => void;
  onClose: () => void;
  onMailLogin: () => void;
  onWechatLogin: () => void;
  onSync: () => void;
  onLogout: () => void;
}

/** The mail login stays disabled until both fields hold something (a password of blanks counts). */
export function mailLoginAllowed(mailInput: string, passwordInput: string, busy: boolean): boolean {
  return !busy && mailInput.trim() !== "" && passwordInput !== "";
}

/** The account dialog: the user's card when signed in, the login form when not. */
export function AccountDialog(props: AccountDialogProps) {
  const { currentUser: user, accountBusy: busy } = props;
  if (user) {
    const name = user.nickName;
    return (
      <DialogFrame
        title="我的账号"
        onDismiss={props.onClose}
        footer={
          <>
            <button type="button" className="btn btn-danger-text" disabled={busy} onClick={props.onLogout}>
              退出登录
            </button>
            <div className="footer-spacer" />
            <button type="button" className="btn" disabled={busy} onClick={props.onSync}>
              {busy ? "同步中…" : "同步账号"}
            </button>
            <button type="button" className="btn primary" onClick={props.onClose}>
              完成
            </button>
          </>
        }
      >
        <div className="account-card">
          <div className="account-greet">
            <div className="account-avatar">{name.charAt(0)}</div>
            <div className="account-name">{shownText(name)}</div>
          </div>
        </div>
      </DialogFrame>
    );
  }
  return (
    <DialogFrame
      title="登录"
      onDismiss={props.onClose}
      footer={
        <>
          <button type="button" className="btn" onClick={props.onClose}>
            取消
          </button>
          <button type="button" className="btn" disabled={busy} onClick={props.onWechatLogin}>
            {busy ? "微信登录中…" : "微信登录"}
          </button>
          <button
            type="button"
            className="btn primary"
            disabled={!mailLoginAllowed(props.mailInput, props.passwordInput, busy)}
            onClick={props.onMailLogin}
          >
            {busy ? "登录中…" : "邮箱登录"}
          </button>
        </>
      }
    >
      <div className="account-form">
        <input
          className="input"
          type="text"
          placeholder="邮箱"
          value={props.mailInput}
          onChange={(e) => props.onMailInput(e.target.value)}
        />
        <input
          className="input"
          type="password"
          placeholder="密码"
          value={props.passwordInput}
          onChange={(e) => props.onPasswordInput(e.target.value)}
        />
      </div>
    </DialogFrame>
  );
}
