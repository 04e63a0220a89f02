// SPDX-License-Identifier: MIT
pragma solidity ^0.8.20;

/// @title A simple tip jar with an owner
contract TipJar {
    address public immutable owner;
    uint256 public total;
    mapping(address => uint256) private tips;

    event Tipped(address indexed from, uint256 amount, string note);

    error NotOwner(address caller);

    modifier onlyOwner() {
        if (msg.sender != owner) revert NotOwner(msg.sender);
        _;
    }

    constructor() {
        owner = msg.sender;
    }

    function tip(string calldata note) external payable {
        require(msg.value > 0, "empty tip");
        tips[msg.sender] += msg.value;
        total += msg.value;
        emit Tipped(msg.sender, msg.value, note);
    }

    function tipsOf(address who) public view returns (uint256) {
        return tips[who];
    }

    function withdraw() external onlyOwner {
        uint256 amount = address(this).balance;
        (bool ok, ) = payable(owner).call{value: amount}("");
        require(ok, "transfer failed");
    }
    /* fallback for plain transfers */
    receive() external payable { total += msg.value; }
}
