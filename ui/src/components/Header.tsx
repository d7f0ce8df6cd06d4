import { shownText } from "../account/shownText";
import type { UserAuthState } from "../types";

interface HeaderProps {
  currentUser: UserAuthState | null;
  onOpenAccount: () => void;
}

export function Header({ currentUser, onOpenAccount }: HeaderProps) {
  return (
    <div className="header">
      <img src="/favicon.ico" width={20} height={20} alt="" />
      <div className="title">Orvandel</div>
      <span className="badge">拖拽导入 / 批量压缩 / 批量导出</span>
      <div className="header-actions">
        {currentUser ? (
          <button type="button" className="user-chip" title="查看账号信息" onClick={onOpenAccount}>
            <span className="user-chip-name">{shownText(currentUser.nickName)}</span>
          </button>
        ) : (
          <button type="button" className="btn primary" onClick={onOpenAccount}>
            登录
          </button>
        )}
      </div>
    </div>
  );
}
